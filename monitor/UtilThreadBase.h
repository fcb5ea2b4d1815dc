#ifndef MONITOR_UTILTHREADBASE_H
#define MONITOR_UTILTHREADBASE_H

#include <QObject>

#include <atomic>

// Base of the monitor's workers. A worker's whole life is one long slot that
// loops until the quit flag is set; the flag is atomic because the window sets
// it from the GUI thread through a direct connection while the loop runs.
class UtilThreadBase : public QObject
{
    Q_OBJECT
public:
    explicit UtilThreadBase(QObject *parent = nullptr);

    // Sleeps up to ms in 500 ms slices and returns the quit flag; the flag is
    // looked at before the first slice and after every slice but the last.
    bool WaitForSleep(int ms);

protected:
    bool m_bRunning = false;            // set when the loop starts, never cleared
    std::atomic<bool> m_bQuit{false};   // the stop request
};

#endif
