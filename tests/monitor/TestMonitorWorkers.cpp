// The printer list worker and the status worker against a temporary install
// root whose printerlist.ini and status records the test writes.
#include "monitorrig.h"
#include "statusrecords.h"

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace monitorrig;
using namespace statusrecords;

// Starts a list or status worker on a rig, changes the files it polls and waits until the shared
// rows or the signal count show the outcome. Worker and test use one row list guarded by one
// mutex, both handed over by Init before start. Signal connections are also made before start, so
// an early signal is not lost. Where a change must cause nothing, a fixed wait stands in for the
// missing event. Two tests call a worker directly, without a rig.
class TestMonitorWorkers : public QObject
{
    Q_OBJECT
private slots:
    void waitForSleepLooksAtTheFlagBetweenSlices_data();
    void waitForSleepLooksAtTheFlagBetweenSlices();
    void listWorkerReplacesOnlyOnNameOrPortChanges();
    void workersQuitDuringTheirSleep();
    void statusWorkerFollowsItsRecord();
    void recordRewrittenWithTheSameTimeIsReadOnlyWhileOffline();
    void missingRecordTurnsTheRowOfflineAfterElevenPolls();
    void workerBeyondTheListWaitsForItsRow();
    void unsafeQueueNameNeverNamesAFile();
    void recordThatIsNoRegularFileNeverBlocksTheWorker();
};

void TestMonitorWorkers::waitForSleepLooksAtTheFlagBetweenSlices_data()
{
    QTest::addColumn<int>("ms");
    // quitFirst is both the setup and the expected return value: WaitForSleep returns the flag.
    QTest::addColumn<bool>("quitFirst");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // A wait longer than one slice looks at the flag first, so 3000 ms ends at once. The 300 ms
    // below fit in one slice and are slept before the flag is read.
    QTest::newRow("3000 with the flag set returns at once") << 3000 << true << 0 << 400;
    QTest::newRow("300 sleeps before it looks") << 300 << true << 290 << 2000;
    QTest::newRow("0 returns the flag at once") << 0 << true << 0 << 400;
    QTest::newRow("-5 returns the flag at once") << -5 << false << 0 << 400;
    // The lower limit of 1190 is above the 1000 ms of two slices, so the row fails if the last 200
    // are dropped. The 10 ms of slack allow for timer rounding.
    QTest::newRow("1200 sleeps 500 + 500 + 200") << 1200 << false << 1190 << 5000;
}

void TestMonitorWorkers::waitForSleepLooksAtTheFlagBetweenSlices()
{
    QFETCH(int, ms);
    QFETCH(bool, quitFirst);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    TrdDeviceManage worker;
    if (quitFirst)
        worker.SlotThreadQuit();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(worker.WaitForSleep(ms), quitFirst);
    QVERIFY2(timer.elapsed() >= atLeastMs && timer.elapsed() < belowMs, qPrintable(QString::number(timer.elapsed())));
}

void TestMonitorWorkers::listWorkerReplacesOnlyOnNameOrPortChanges()
{
    InstallTree tree;
    WorkerRig<TrdDeviceManage> rig;
    rig.worker()->Init(rig.list(), rig.mutex());
    // Signals reach the lambda through context, in the test's thread, so the counter needs no
    // lock. It grows while qWait or QTRY runs the event loop.
    int signals_ = 0;
    QObject context;
    connect(rig.worker(), &TrdDeviceManage::SgnUpdatePrinterList, &context, [&] { ++signals_; });

    // No file at start: nothing to replace, nothing signalled.
    rig.start();
    QTest::qWait(600);
    QCOMPARE(signals_, 0);

    const Printer a = usbPrinter(QStringLiteral("Telmor-A"));
    Printer b = {QStringLiteral("Office"), QString(), 2, QStringLiteral("192.168.1.20"), QStringLiteral("socket://x")};
    tree.writePrinterList({a, b});
    QTRY_COMPARE_WITH_TIMEOUT(signals_, 1, 5000);
    // The local list is a snapshot. It has to be fetched again after each change to the file.
    QList<stPrinterManager> rows = rig.rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].stInfo.strName, a.name);
    QCOMPARE(rows[1].stInfo.strPort, b.port);
    QCOMPARE(rows[1].stInfo.enType, QString());   // no Model key: empty, not "-1"
    QCOMPARE(rows[1].stState.enCurrentStatus, 2);

    // A row's state written by its status worker survives a change that does not count.
    {
        // The worker uses the same mutex from its own thread. The inner scope releases it before
        // the wait, which would otherwise hold the worker up. The 3 serves as a marker, since a
        // freshly built row starts at 2.
        QMutexLocker lock(rig.mutex());
        (*rig.list())[1].stState.enCurrentStatus = 3;
    }
    // Name and port stay as they were; model, connection type and URI differ.
    Printer bRetyped = b;
    bRetyped.model = QStringLiteral("KR8850 Pro");
    bRetyped.connectType = 1;
    bRetyped.uri = QStringLiteral("socket://other");
    tree.writePrinterList({a, bRetyped});
    // An absent signal cannot be waited for, so the pause has to outlast a polling round.
    QTest::qWait(3600);
    QCOMPARE(signals_, 1);
    rows = rig.rows();
    // The old URI shows that the row was not partly updated either: without a name or port change
    // the new values are not taken over.
    QCOMPARE(rows[1].stInfo.strURI, b.uri);
    QCOMPARE(rows[1].stState.enCurrentStatus, 3);

    // The same printers in another order: compared by index, so replaced.
    tree.writePrinterList({b, a});
    // Index 0 held Telmor-A and now reads Office, which counts as a change. The rows are built
    // anew, so the 3 set by hand falls back to 2.
    QTRY_COMPARE_WITH_TIMEOUT(signals_, 2, 5000);
    rows = rig.rows();
    QCOMPARE(rows[0].stInfo.strName, b.name);
    QCOMPARE(rows[0].stState.enCurrentStatus, 2);

    tree.writePrinterList({a});
    QTRY_COMPARE_WITH_TIMEOUT(signals_, 3, 5000);
    QCOMPARE(rig.rows().size(), 1);

    // A missing file counts as an empty list. It signals here because rows existed before, unlike
    // at the start, where the list was already empty.
    tree.removePrinterList();
    QTRY_COMPARE_WITH_TIMEOUT(signals_, 4, 5000);
    QVERIFY(rig.rows().isEmpty());
}

void TestMonitorWorkers::workersQuitDuringTheirSleep()
{
    InstallTree tree;
    WorkerRig<TrdDeviceManage> list;
    list.worker()->Init(list.list(), list.mutex());
    WorkerRig<TrdGetPrinterStatus> status;
    status.setRows(rowsOf({usbPrinter(QStringLiteral("Telmor-A"))}));
    status.worker()->Init(0, status.list(), status.mutex());
    list.start();
    status.start();
    QTest::qWait(300);   // both inside their sleeps now
    // The limit leaves room for several 500 ms slices, so a worker that notices the flag between
    // slices ends in time.
    QVERIFY(list.joinWithin(2000));
    QVERIFY(status.joinWithin(2000));
}

void TestMonitorWorkers::statusWorkerFollowsItsRecord()
{
    InstallTree tree;
    const Printer p = usbPrinter(QStringLiteral("Telmor-A"));
    QVERIFY(InstallTree::writeRecord(p.name, statusRecord(0, 7550)));
    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({p}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    QList<int> signalled;
    QObject context;
    // The signal carries the row index given to Init, here 0.
    connect(rig.worker(), &TrdGetPrinterStatus::SgnUpdatePrinterStatus, &context, [&](int i) { signalled << i; });
    rig.start();

    QTRY_COMPARE_WITH_TIMEOUT(signalled.size(), 1, 5000);
    QCOMPARE(signalled.first(), 0);
    // Raw status 0 maps to 3; below, error 0x1106 maps to 6.
    QCOMPARE(rig.state(0).enCurrentStatus, 3);
    QCOMPARE(rig.state(0).dwRemainingToner, quint64(7550));

    // An error arrives: signalled again.
    QVERIFY(InstallTree::writeRecord(p.name, statusRecord(0, 7550, {0x1106})));
    QTRY_COMPARE_WITH_TIMEOUT(signalled.size(), 2, 5000);
    QCOMPARE(rig.state(0).listErrorCode, QList<int>{6});

    // Only the firmware text changes: written into the row, not signalled.
    QVERIFY(InstallTree::writeRecord(p.name, statusRecord(0, 7550, {0x1106}, "V2")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).strFWVersion, QStringLiteral("V2"), 5000);
    // The row already shows V2, so a signal for it would be on its way. The pause gives it time to
    // be delivered.
    QTest::qWait(300);
    QCOMPARE(signalled.size(), 2);

    // A record that does not parse keeps the shown state and counts one failure.
    QVERIFY(InstallTree::writeRecord(p.name, QByteArray(20, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).iFailCount, 1, 5000);
    // The count stays at 1 over further polls: the file time has not changed and the row is not
    // off-line, so the bad record is not read again.
    QTest::qWait(2200);
    QCOMPARE(rig.state(0).iFailCount, 1);
    QCOMPARE(rig.state(0).enCurrentStatus, 3);
}

void TestMonitorWorkers::recordRewrittenWithTheSameTimeIsReadOnlyWhileOffline()
{
    InstallTree tree;
    const Printer p = usbPrinter(QStringLiteral("Telmor-A"));
    // Incomplete: the row stays Off-line, so every poll reads the record.
    QVERIFY(InstallTree::writeRecord(p.name, QByteArray(20, '\0')));
    const QDateTime stamp = InstallTree::recordTime(p.name);
    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({p}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    rig.start();
    // A count of 2 proves a second read of an unchanged file, which happens because the row is
    // off-line.
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).iFailCount, 2, 5000);

    QVERIFY(InstallTree::writeRecord(p.name, statusRecord(0, 100)));
    // Putting the old time back hides the rewrite, so the new state can arrive only because an
    // off-line row ignores the time.
    QVERIFY(InstallTree::setRecordTime(p.name, stamp));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).enCurrentStatus, 3, 5000);

    // Not off-line any more: the same time means unchanged.
    QVERIFY(InstallTree::writeRecord(p.name, statusRecord(2, 100)));
    QVERIFY(InstallTree::setRecordTime(p.name, stamp));
    QTest::qWait(2500);
    QCOMPARE(rig.state(0).enCurrentStatus, 3);
    // A whole second still counts as a difference where file times are kept in seconds. Raw status
    // 2 then shows as 5.
    QVERIFY(InstallTree::setRecordTime(p.name, stamp.addSecs(1)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).enCurrentStatus, 5, 5000);
}

void TestMonitorWorkers::missingRecordTurnsTheRowOfflineAfterElevenPolls()
{
    InstallTree tree;
    const Printer p = usbPrinter(QStringLiteral("Telmor-A"));
    QVERIFY(InstallTree::writeRecord(p.name, statusRecord(16, 5000, {}, "V1")));
    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({p}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    int signals_ = 0;
    QObject context;
    connect(rig.worker(), &TrdGetPrinterStatus::SgnUpdatePrinterStatus, &context, [&] { ++signals_; });
    rig.start();
    QTRY_COMPARE_WITH_TIMEOUT(signals_, 1, 5000);
    QCOMPARE(rig.state(0).enCurrentStatus, 8);

    QVERIFY(QFile::remove(InstallRoot::StatusRecordFile(p.name)));
    // Ten failures leave the state at 8. The eleventh sets it to 2 and puts the count back to 0,
    // so 10 is the highest value seen.
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).iFailCount, 10, 15000);
    QCOMPARE(rig.state(0).enCurrentStatus, 8);
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).enCurrentStatus, 2, 3000);
    // One copy keeps the following comparisons at the same moment; the worker goes on counting
    // failures meanwhile.
    const stPrinterState offline = rig.state(0);
    QCOMPARE(offline.iFailCount, 0);
    QVERIFY(offline.listErrorCode.isEmpty());
    QCOMPARE(offline.strFWVersion, QStringLiteral("V1"));      // texts and supplies stay
    QCOMPARE(offline.dwRemainingToner, quint64(5000));
    QTRY_COMPARE_WITH_TIMEOUT(signals_, 2, 3000);

    // Already off-line: the next eleven failures reset the count without a signal.
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).iFailCount, 10, 15000);
    // A count back at 0 marks the end of the second round. The state was already 2, so nothing
    // changed that would need a signal.
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).iFailCount, 0, 3000);
    QCOMPARE(signals_, 2);
}

void TestMonitorWorkers::workerBeyondTheListWaitsForItsRow()
{
    InstallTree tree;
    const Printer a = usbPrinter(QStringLiteral("Telmor-A"));
    const Printer b = usbPrinter(QStringLiteral("Telmor-B"));
    // The record is there from the start, so the missing row alone holds the worker back.
    QVERIFY(InstallTree::writeRecord(b.name, statusRecord(0, 1)));
    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({a}));
    rig.worker()->Init(1, rig.list(), rig.mutex());
    rig.start();
    QTest::qWait(1500);
    QCOMPARE(rig.rows().size(), 1);
    QCOMPARE(rig.state(0).enCurrentStatus, 2);

    rig.setRows(rowsOf({a, b}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(1).enCurrentStatus, 3, 5000);
    // Row 0 has no record and stays off-line, which shows that the worker wrote to its own index.
    QCOMPARE(rig.state(0).enCurrentStatus, 2);
}

void TestMonitorWorkers::unsafeQueueNameNeverNamesAFile()
{
    InstallTree tree;
    // A record the name "../x" would reach from cfg/ if it became a path.
    QVERIFY(QFile(tree.path() + QStringLiteral("/x.dat")).open(QIODevice::WriteOnly));
    QVERIFY(InstallTree::writeRecord(QStringLiteral("x"), statusRecord(0, 1)));
    // A complete record lies outside the record folder. If "../y" were used as a path, the call
    // would return 0 instead of -1.
    QVERIFY(QFile::copy(InstallRoot::StatusRecordFile(QStringLiteral("x")), tree.path() + QStringLiteral("/y.dat")));
    TrdGetPrinterStatus worker;
    QCOMPARE(worker.GetPrinterStatusFile(QStringLiteral("../y"), true), -1);
    QCOMPARE(worker.GetPrinterStatusFile(QStringLiteral("x"), true), 0);
    // This needs the read just before it on the same worker: with false, a file whose time is
    // already known gives 1 for unchanged, while true reads it regardless.
    QCOMPARE(worker.GetPrinterStatusFile(QStringLiteral("x"), false), 1);
}

void TestMonitorWorkers::recordThatIsNoRegularFileNeverBlocksTheWorker()
{
    InstallTree tree;
    const Printer p = usbPrinter(QStringLiteral("Telmor-A"));
    // Opening a FIFO for reading normally blocks until a writer comes, which would keep the worker
    // from seeing its quit flag.
    const QByteArray fifo = QFile::encodeName(InstallRoot::StatusRecordFile(p.name));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({p}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    rig.start();
    QTest::qWait(1500);
    // The result is kept for later because QVERIFY leaves the function on failure, and a stuck
    // worker has to be released first.
    const bool joined = rig.joinWithin(2000);
    if (!joined) {
        // A worker stuck in the open: a writer lets it go, so the test ends.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails when no reader is waiting, so the test itself cannot hang
        // here. Closing the writer gives the reader end of file.
        if (fd >= 0)
            ::close(fd);
    }
    QVERIFY(joined);
    // Counted as a record that cannot be read; the row stays Off-line.
    QVERIFY(rig.state(0).iFailCount >= 1);
    QCOMPARE(rig.state(0).enCurrentStatus, 2);
}

// The waits need an event loop, hence a core application, but no display.
QTEST_GUILESS_MAIN(TestMonitorWorkers)
#include "TestMonitorWorkers.moc"
