#ifndef CSCANPROGRESSCTRL_H
#define CSCANPROGRESSCTRL_H

// The simulated per-page progress of a scan: after start(), the percentage
// climbs in steps of 500 ms from 0 towards the page's expected time and
// stops at 99; the window shows 100 when the page really is complete.
//
// The ticker lives on its own thread (moveToThread) and runs on a timer
// there, so it never blocks that thread: the thread can quit at once.
// set() and stop() are called on the thread that created the ticker (the
// GUI thread); sigUpdate is emitted on that thread too, and only for the
// current run. Connect start() queued (the default across threads) and
// sigUpdate with the default connection type.
//
// Runs carry a generation: a stop() ends the run in progress and also every
// start that was requested before it and has not run yet, and an update of a
// stopped run that is still on its way is dropped. A start() while a run is
// going restarts the progress at 0.

#include <QObject>
#include <atomic>
#include <memory>

class QTimer;

// Expected time of one page in milliseconds. mode is the job's colour mode
// (2 colour; 0 and 1, black-and-white and gray, share a column); a
// resolution missing from the table takes the last row.
int ScanPageExpectedTime(bool isZqScanner, int mode, int dpi);

class CScanProgressCtrl : public QObject
{
    Q_OBJECT
public:
    explicit CScanProgressCtrl(QObject* parent = nullptr);
    ~CScanProgressCtrl() override;

    void set(int ms);
    void stop();

    static constexpr int kStepMs = 500;

public slots:
    void start();

signals:
    void sigUpdate(int percent);

private:
    void tick();
    void post(int percent, quint64 runStopCount);

    std::atomic<int> m_expectedMs{0};
    // Number of stop() calls so far; a run remembers the count it started
    // with and is over as soon as the count moves on.
    std::atomic<quint64> m_stopCount{0};
    // Stops seen so far by this ticker's own thread, in queue order.
    quint64 m_stopsDelivered = 0;

    // Progress thread only.
    QTimer* m_timer = nullptr;
    qint64 m_elapsedMs = 0;
    quint64 m_runStopCount = 0;

    // Lives on the creating thread; the updates are delivered through it.
    QObject* m_gate = nullptr;
    std::shared_ptr<std::atomic<bool>> m_alive;
};

#endif
