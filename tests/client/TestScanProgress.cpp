// The simulated page progress: the expected-time table, the emitted
// sequences, stop and restart, and teardown with a start still queued.

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <memory>

#include "cscanprogressctrl.h"

namespace {

// The window's side: the ticker on the progress thread, started through a
// queued signal, its updates collected on this (the GUI) thread.
class Window : public QObject
{
    Q_OBJECT
public:
    Window()
    {
        // Created without a parent, because a QObject that has one cannot be moved to another
        // thread.
        ticker = new CScanProgressCtrl;
        ticker->moveToThread(&progressThread);
        connect(this, &Window::sigScanProgressCtrlStart, ticker, &CScanProgressCtrl::start);
        // With this window as context the lambda is queued to the window's thread. The list
        // therefore needs no lock, but it grows only while the test runs an event loop, as QTRY_
        // macros and qWait do.
        connect(ticker, &CScanProgressCtrl::sigUpdate, this, [this](int p) {
            onGuiThread = onGuiThread && QThread::currentThread() == this->thread();
            updates << p;
        });
        progressThread.start();
    }
    // The order matters: stop() ends a run so that the thread can get back to its event loop and
    // see quit(), and the ticker is deleted only once its thread has finished. A thread still held
    // at the gate would make wait() hang, so release() must come first.
    ~Window() override
    {
        ticker->stop();
        progressThread.quit();
        progressThread.wait();
        delete ticker;
    }
    // Blocks the progress thread until release() so that starts queue up.
    void holdProgressThread()
    {
        QMetaObject::invokeMethod(ticker, [this] { gate.acquire(); }, Qt::QueuedConnection);
    }
    void release() { gate.release(); }

    CScanProgressCtrl* ticker = nullptr;
    QThread progressThread;
    QList<int> updates;
    bool onGuiThread = true;
    // Starts with no permits, so acquire() blocks. A release() that comes before the thread
    // reaches acquire() is not lost, as the permit is kept.
    QSemaphore gate;

signals:
    void sigScanProgressCtrlStart();
};

}  // namespace

// Drives the ticker as a window would, with a fresh Window and thread for each timed test. set()
// and stop() are called directly from the test's thread, while a start goes through the signal and
// waits in the progress thread's queue. That difference lets a stop overtake a start, which the
// later tests provoke by holding the thread. The table test needs no thread at all.
class TestScanProgress : public QObject
{
    Q_OBJECT

private slots:
    void expectedPageTime_data();
    void expectedPageTime();
    void sequence_data();
    void sequence();
    void stopEndsTheRunWithoutFurtherUpdates();
    void stopThenImmediateStartRunsOnlyTheNewRun();
    void stopWhileAStartIsQueuedIsNotUndone();
    void teardownWithAQueuedStartEndsPromptly();
};

void TestScanProgress::expectedPageTime_data()
{
    QTest::addColumn<bool>("zq");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("ms");
    QTest::newRow("zq colour 300") << true << 2 << 300 << 20000;
    QTest::newRow("zq gray 300") << true << 1 << 300 << 7000;
    QTest::newRow("zq black-and-white 1200") << true << 0 << 1200 << 46000;
    QTest::newRow("zq colour 75") << true << 2 << 75 << 8000;
    QTest::newRow("other gray 600") << false << 1 << 600 << 100000;
    QTest::newRow("other colour 1200") << false << 2 << 1200 << 800000;
    QTest::newRow("other colour 200") << false << 2 << 200 << 25000;
    QTest::newRow("other black-and-white 150") << false << 0 << 150 << 8000;
    // Zero is not handled like the lowest resolution: it gives 12000, where 75 dpi gives 8000.
    QTest::newRow("0 dpi zq colour") << true << 2 << 0 << 12000;
    // A resolution between the listed ones still gets a time; here 250 dpi takes far longer than
    // the 25000 of 200 dpi.
    QTest::newRow("250 dpi other colour") << false << 2 << 250 << 80000;
    QTest::newRow("250 dpi other gray") << false << 1 << 250 << 12000;
    QTest::newRow("250 dpi zq gray") << true << 1 << 250 << 7000;
}

void TestScanProgress::expectedPageTime()
{
    QFETCH(bool, zq);
    QFETCH(int, mode);
    QFETCH(int, dpi);
    QFETCH(int, ms);
    QCOMPARE(ScanPageExpectedTime(zq, mode, dpi), ms);
}

void TestScanProgress::sequence_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QList<int>>("expected");
    // The values fit a step of 500 ms: 500 of 1000 ms is 50 percent, 500 of 2000 ms is 25. The
    // last value is 99, not 100.
    QTest::newRow("1000 ms") << 1000 << QList<int>{0, 50, 99};
    QTest::newRow("2000 ms") << 2000 << QList<int>{0, 25, 50, 75, 99};
}

void TestScanProgress::sequence()
{
    QFETCH(int, ms);
    QFETCH(QList<int>, expected);
    Window window;
    window.ticker->set(ms);
    emit window.sigScanProgressCtrlStart();
    QTRY_COMPARE_WITH_TIMEOUT(window.updates, expected, ms + 3000);
    // The run has ended at 99: nothing follows.
    QTest::qWait(2 * CScanProgressCtrl::kStepMs);
    QCOMPARE(window.updates, expected);
    QVERIFY(window.onGuiThread);
}

void TestScanProgress::stopEndsTheRunWithoutFurtherUpdates()
{
    Window window;
    window.ticker->set(8000);
    emit window.sigScanProgressCtrlStart();
    // The next update would be 12, from 1000 of 8000 ms, so stop() has to follow within one step.
    // The parentheses keep the macro from splitting the list at its comma.
    QTRY_COMPARE_WITH_TIMEOUT(window.updates, (QList<int>{0, 6}), 3000);
    window.ticker->stop();
    QTest::qWait(3 * CScanProgressCtrl::kStepMs);
    QCOMPARE(window.updates, (QList<int>{0, 6}));
}

void TestScanProgress::stopThenImmediateStartRunsOnlyTheNewRun()
{
    Window window;
    window.ticker->set(8000);
    emit window.sigScanProgressCtrlStart();
    QTRY_COMPARE_WITH_TIMEOUT(window.updates, (QList<int>{0, 6}), 3000);
    // The next page of a feeder job: stop, then start again at once.
    window.ticker->stop();
    window.ticker->set(1000);
    emit window.sigScanProgressCtrlStart();
    // The second 0 comes from the new run. A 12 anywhere would mean that the old run had gone on
    // after the stop.
    QTRY_COMPARE_WITH_TIMEOUT(window.updates, (QList<int>{0, 6, 0, 50, 99}), 4000);
    QTest::qWait(2 * CScanProgressCtrl::kStepMs);
    QCOMPARE(window.updates, (QList<int>{0, 6, 0, 50, 99}));
}

void TestScanProgress::stopWhileAStartIsQueuedIsNotUndone()
{
    Window window;
    window.ticker->set(1000);
    // Without the hold the thread could take the start before stop() is called. No check stands
    // between hold and release, as a failing one would return with the thread still blocked.
    window.holdProgressThread();
    emit window.sigScanProgressCtrlStart();
    window.ticker->stop();
    window.release();
    QTest::qWait(3 * CScanProgressCtrl::kStepMs);
    QCOMPARE(window.updates, QList<int>());
    // A later start still runs.
    emit window.sigScanProgressCtrlStart();
    QTRY_COMPARE_WITH_TIMEOUT(window.updates, (QList<int>{0, 50, 99}), 4000);
}

void TestScanProgress::teardownWithAQueuedStartEndsPromptly()
{
    QElapsedTimer clock;
    {
        Window window;
        window.ticker->set(800000);
        emit window.sigScanProgressCtrlStart();
        // Waits for the first update, so that a run is under way before the second start is
        // queued.
        QTRY_VERIFY_WITH_TIMEOUT(!window.updates.isEmpty(), 3000);
        window.holdProgressThread();
        emit window.sigScanProgressCtrlStart();
        window.release();
        // Started just before the scope closes, so the time measured is that of the Window
        // destructor.
        clock.start();
    }  // stop, quit and wait
    // A run blocking its thread would hold the teardown for 800 s.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestScanProgress)
#include "TestScanProgress.moc"
