// `cancel` for a printer that enters Canceling job, against a private cupsd
// whose queues hold their jobs active. A recording `cancel` first on PATH
// notes each argument list and hands it on to the real one, or hangs while
// the file "hang" lies beside it.
#include "UtilChildProcess.h"
#include "UtilStatusIdParser.h"
#include "monitorrig.h"
#include "privatecupsd.h"
#include "statusrecords.h"

#include <QTest>

#include <cerrno>

#include <signal.h>

using namespace monitorrig;
using namespace statusrecords;

namespace {

// Shell-special characters, yet a name CUPS accepts.
const QString kQueue = QStringLiteral("Telmor;x$(y)&");
const QString kOther = QStringLiteral("Other");

QByteArray record(uint8_t status, uint32_t tonerHundredths = 5000)
{
    return statusRecord(status, tonerHundredths);
}

// Ended and reaped.
bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

}  // namespace

class TestMonitorCancel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void busyToCancelingCancelsTheCurrentJobOnce();
    void namesCancelMustNotBeGiven_data();
    void namesCancelMustNotBeGiven();
    void acceptsOnlyNamesCupsWouldTakeForAQueue_data();
    void acceptsOnlyNamesCupsWouldTakeForAQueue();
    void aHungCancelIsKilledAfterTheLimitAndPollingGoesOn();
    void aQuitDoesNotWaitForAHungCancel();

private:
    bool addQueue(const QString &name) { return m_cups.addQueue(name, QStringLiteral("hold:/")); }
    QStringList calls() const;
    // Starts a worker for `queue` with a hanging `cancel` and brings it into
    // Canceling job; the pid of the hung `cancel`, or 0.
    qint64 hangInCancel(WorkerRig<TrdGetPrinterStatus> &rig, const QString &queue);
    void stopHanging();
    void runWorkerThrough(WorkerRig<TrdGetPrinterStatus> &rig, const QString &queue, const QList<uint8_t> &states);

    testsupport::PrivateCupsd m_cups;
    QTemporaryDir m_bin;
    std::unique_ptr<InstallTree> m_tree;
};

void TestMonitorCancel::initTestCase()
{
    // A backend that keeps every job it gets active until it is cancelled.
    m_cups.addBackend(QStringLiteral("hold"),
                      "#!/bin/sh\n"
                      "if [ $# -eq 0 ]; then echo 'direct hold \"Unknown\" \"Holds jobs\"'; exit 0; fi\n"
                      "exec sleep 600\n");
    if (!m_cups.start())
        QSKIP(qPrintable(m_cups.error()));
    qputenv("CUPS_SERVER", m_cups.server());
    QVERIFY(addQueue(kQueue));
    QVERIFY(addQueue(kOther));
    QVERIFY(addQueue(QStringLiteral("-a")));   // CUPS takes it; `cancel -a` is another matter

    QFile wrapper(m_bin.path() + QStringLiteral("/cancel"));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    wrapper.write(QStringLiteral("#!/bin/sh\n{ echo \"ARGC $#\"; for a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; done; } "
                                 ">> '%1/calls.log'\n"
                                 "if [ -e '%1/hang' ]; then echo $$ > '%1/hung.pid'; exec sleep 600; fi\n"
                                 "exec /usr/bin/cancel \"$@\"\n")
                      .arg(m_bin.path())
                      .toUtf8());
    wrapper.close();
    QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
    qputenv("PATH", m_bin.path().toUtf8() + ':' + qgetenv("PATH"));
    m_tree = std::make_unique<InstallTree>();
}

QStringList TestMonitorCancel::calls() const
{
    QFile log(m_bin.path() + QStringLiteral("/calls.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Writes each state's record in turn and waits until the row shows it.
void TestMonitorCancel::runWorkerThrough(WorkerRig<TrdGetPrinterStatus> &rig, const QString &queue,
                                         const QList<uint8_t> &states)
{
    for (uint8_t raw : states) {
        QVERIFY(InstallTree::writeRecord(queue, record(raw)));
        const int expected = GetPrinterStatusEnum(raw);
        QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).enCurrentStatus, expected, 5000);
    }
}

void TestMonitorCancel::busyToCancelingCancelsTheCurrentJobOnce()
{
    QVERIFY(m_cups.submitJob(kQueue));
    QVERIFY(m_cups.submitJob(kOther));
    QTRY_COMPARE_WITH_TIMEOUT(m_cups.activeJobs(kQueue), 1, 5000);

    Printer printer = usbPrinter(kQueue);
    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({printer}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    rig.start();
    runWorkerThrough(rig, kQueue, {2, 3});   // Busy, then Canceling job

    QTRY_COMPARE_WITH_TIMEOUT(m_cups.activeJobs(kQueue), 0, 10000);
    QCOMPARE(calls(), (QStringList{QStringLiteral("ARGC 1"), QStringLiteral("ARG ") + kQueue}));
    QCOMPARE(m_cups.activeJobs(kOther), 1);

    // Staying in Canceling job, even with a change that is signalled, runs nothing more.
    QVERIFY(m_cups.submitJob(kQueue));
    QVERIFY(InstallTree::writeRecord(kQueue, record(3, 4000)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).dwRemainingToner, quint64(4000), 5000);
    QTest::qWait(1500);
    QCOMPARE(calls().size(), 2);
    QCOMPARE(m_cups.activeJobs(kQueue), 1);

    // The row rebuilt by a list replacement starts Off-line: the first parse
    // enters Canceling job again and cancels again.
    rig.setRows(rowsOf({printer}));
    QTRY_COMPARE_WITH_TIMEOUT(m_cups.activeJobs(kQueue), 0, 10000);
    QCOMPARE(calls().size(), 4);

    // Ready and back to Canceling job: once more.
    QVERIFY(m_cups.submitJob(kQueue));
    runWorkerThrough(rig, kQueue, {0, 3});
    QTRY_COMPARE_WITH_TIMEOUT(m_cups.activeJobs(kQueue), 0, 10000);
    QCOMPARE(calls().size(), 6);
    QCOMPARE(calls().mid(4), (QStringList{QStringLiteral("ARGC 1"), QStringLiteral("ARG ") + kQueue}));
    QCOMPARE(m_cups.activeJobs(kOther), 1);
}

void TestMonitorCancel::namesCancelMustNotBeGiven_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<bool>("cupsTakesIt");
    QTest::newRow("an option: -a cancels every job") << QStringLiteral("-a") << true;
    QTest::newRow("blanks") << QStringLiteral("Telmor Office") << false;
    QTest::newRow("a double quote") << QStringLiteral("Telmor\"Office") << false;
}

void TestMonitorCancel::namesCancelMustNotBeGiven()
{
    QFETCH(QString, queue);
    QFETCH(bool, cupsTakesIt);
    if (!cupsTakesIt)
        QVERIFY(!addQueue(queue));
    if (m_cups.activeJobs(kOther) == 0)
        QVERIFY(m_cups.submitJob(kOther));
    const qsizetype before = calls().size();

    WorkerRig<TrdGetPrinterStatus> rig;
    rig.setRows(rowsOf({usbPrinter(queue)}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    rig.start();
    runWorkerThrough(rig, queue, {2, 3});
    QTest::qWait(1500);
    QCOMPARE(calls().size(), before);
    QCOMPARE(m_cups.activeJobs(kOther), 1);
}

void TestMonitorCancel::acceptsOnlyNamesCupsWouldTakeForAQueue_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<bool>("cancelable");
    QTest::newRow("plain") << QStringLiteral("KR7750") << true;
    QTest::newRow("shell characters") << kQueue << true;
    QTest::newRow("digits only") << QStringLiteral("123") << true;
    QTest::newRow("dash inside") << QStringLiteral("Telmor-Office") << true;
    QTest::newRow("127 bytes") << QString(127, QLatin1Char('q')) << true;
    QTest::newRow("128 bytes") << QString(128, QLatin1Char('q')) << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading dash") << QStringLiteral("-Office") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("hash") << QStringLiteral("a#b") << false;
    QTest::newRow("question mark") << QStringLiteral("a?b") << false;
    QTest::newRow("single quote") << QStringLiteral("a'b") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
}

void TestMonitorCancel::acceptsOnlyNamesCupsWouldTakeForAQueue()
{
    QFETCH(QString, queue);
    QFETCH(bool, cancelable);
    QCOMPARE(TrdGetPrinterStatus::IsCancelableQueueName(queue), cancelable);
    // The daemon agrees for every name that is not an option.
    if (!queue.startsWith(QLatin1Char('-')) && !queue.isEmpty())
        QCOMPARE(addQueue(queue), cancelable);
}

qint64 TestMonitorCancel::hangInCancel(WorkerRig<TrdGetPrinterStatus> &rig, const QString &queue)
{
    QFile hang(m_bin.path() + QStringLiteral("/hang"));
    if (!hang.open(QIODevice::WriteOnly))
        return 0;
    QFile::remove(m_bin.path() + QStringLiteral("/hung.pid"));
    QFile::remove(InstallRoot::StatusRecordFile(queue));
    rig.setRows(rowsOf({usbPrinter(queue)}));
    rig.worker()->Init(0, rig.list(), rig.mutex());
    rig.start();
    runWorkerThrough(rig, queue, {2, 3});
    QFile pid(m_bin.path() + QStringLiteral("/hung.pid"));
    if (!QTest::qWaitFor([&] { return pid.exists() && pid.size() > 0; }, 10000) || !pid.open(QIODevice::ReadOnly))
        return 0;
    return pid.readAll().trimmed().toLongLong();
}

void TestMonitorCancel::stopHanging()
{
    QFile::remove(m_bin.path() + QStringLiteral("/hang"));
    SetChildLimitForTests(30000);
}

void TestMonitorCancel::aHungCancelIsKilledAfterTheLimitAndPollingGoesOn()
{
    SetChildLimitForTests(300);
    const QString queue = QStringLiteral("Hung");
    WorkerRig<TrdGetPrinterStatus> rig;
    const qint64 pid = hangInCancel(rig, queue);
    stopHanging();
    QVERIFY(pid > 0);
    // Killed (and reaped) once the limit has passed ...
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
    // ... and the worker polls on: a new record reaches the row.
    QVERIFY(InstallTree::writeRecord(queue, record(3, 4000)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(0).dwRemainingToner, quint64(4000), 5000);
}

void TestMonitorCancel::aQuitDoesNotWaitForAHungCancel()
{
    SetChildLimitForTests(600000);
    WorkerRig<TrdGetPrinterStatus> rig;
    const qint64 pid = hangInCancel(rig, QStringLiteral("HungAtQuit"));
    stopHanging();
    QVERIFY(pid > 0);
    // As at the monitor's exit: the quit flag, then the join. The ten-minute
    // limit is not waited for.
    QVERIFY(rig.joinWithin(5000));
    QVERIFY(processGone(pid));
}

QTEST_GUILESS_MAIN(TestMonitorCancel)
#include "TestMonitorCancel.moc"
