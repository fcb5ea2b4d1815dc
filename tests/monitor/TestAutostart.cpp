// The start-at-login window with HOME in a temporary folder: the desktop
// entry is copied from the program's folder, never overwritten, and removed.
#include "AppSetting.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The same file name serves for the shipped source and for the copy in the autostart folder; only
// the folder differs.
const char kEntry[] = "telmor-k382-tool-autostart.desktop";
// Differs from the shipped entry in its bytes, so an overwrite would show up in the final content
// comparison.
const QByteArray kUsersOwnEntry = "[Desktop Entry]\nType=Application\nExec=/usr/local/bin/my-own-monitor\n";

// A file that cannot be opened gives "<missing>" instead of an empty array, so one comparison can
// check either the content or the absence of an entry.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void leavingTheWindowSavesOrDrops_data();
    void leavingTheWindowSavesOrDrops();
    void shippedEntryStartsTheMonitorInTheTray();

private:
    QString m_source;
    QByteArray m_shipped;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestAutostart::initTestCase()
{
    // Where an installation puts the entry: next to the program.
    m_source = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kEntry);
    // Read from the resource folder fixed at build time, not from beside the program: init()
    // deletes and rewrites that copy, so it cannot serve as the reference.
    m_shipped = readFile(QStringLiteral(VEXA_MONITOR_RESOURCES "/") + QLatin1String(kEntry));
    QVERIFY(m_shipped.startsWith("[Desktop Entry]"));
    // Ties m_source to the path the window reads; otherwise removing or writing m_source would not
    // affect what the window copies.
    QCOMPARE(AppSetting::AutoStartSourceFile(), m_source);
}

void TestAutostart::cleanupTestCase()
{
    QFile::remove(m_source);
}

// Runs before each data row too. A row with sourcePresent false deletes the source, so it is
// written again here, and each row gets an empty home.
void TestAutostart::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", QFile::encodeName(m_home->path()));
    // The result is ignored because there may be nothing to remove.
    QFile::remove(m_source);
    QFile source(m_source);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(m_shipped);
}

void TestAutostart::cleanup()
{
    // Deletes the folder with whatever the row left in it. HOME still names the deleted folder
    // until the next init() sets it again.
    m_home.reset();
}

void TestAutostart::leavingTheWindowSavesOrDrops_data()
{
    QTest::addColumn<QString>("before");   // "none", "shipped" or "own": the entry in the autostart folder
    QTest::addColumn<bool>("sourcePresent");
    QTest::addColumn<bool>("check");       // the box state the user leaves
    QTest::addColumn<QString>("leaveBy");  // "ok", "cancel" or "close"
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("checkedAfter");

    QTest::newRow("on: copied") << "none" << true << true << "ok" << "shipped" << true;
    // The box is left ticked but must end unticked: with nothing to copy, no entry exists, and the
    // box follows the file.
    QTest::newRow("on without a source: only the folder") << "none" << false << true << "ok" << "none" << false;
    QTest::newRow("on over the user's own entry: kept") << "own" << true << true << "ok" << "own" << true;
    QTest::newRow("off: removed") << "own" << true << false << "ok" << "none" << false;
    QTest::newRow("off when already off") << "none" << true << false << "ok" << "none" << false;
    QTest::newRow("cancel drops a switch on") << "none" << true << true << "cancel" << "none" << false;
    QTest::newRow("cancel drops a switch off") << "shipped" << true << false << "cancel" << "shipped" << true;
    QTest::newRow("close button drops a switch on") << "none" << true << true << "close" << "none" << false;
}

void TestAutostart::leavingTheWindowSavesOrDrops()
{
    QFETCH(QString, before);
    QFETCH(bool, sourcePresent);
    QFETCH(bool, check);
    QFETCH(QString, leaveBy);
    QFETCH(QString, after);
    QFETCH(bool, checkedAfter);

    const QString folder = m_home->path() + QStringLiteral("/.config/autostart");
    const QString target = folder + QLatin1Char('/') + QLatin1String(kEntry);
    QCOMPARE(AppSetting::AutoStartTargetFile(), target);
    // For "none" not even the folder is made, so the check at the end shows that saving created
    // it.
    if (before != QLatin1String("none")) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before == QLatin1String("own") ? kUsersOwnEntry : m_shipped);
    }
    if (!sourcePresent)
        QVERIFY(QFile::remove(m_source));

    // Built only after the files are in place, because its box is compared with them straight
    // after construction.
    AppSetting window;
    auto *box = window.findChild<QCheckBox *>(QStringLiteral("checkBoxAutoStart"));
    // Presence alone decides: the user's own entry ticks the box just as the shipped one does.
    QCOMPARE(box->isChecked(), before != QLatin1String("none"));
    QCOMPARE(box->text(), QStringLiteral("开机启动"));
    window.show();
    box->setChecked(check);
    if (leaveBy == QLatin1String("ok"))
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButtonOK")), Qt::LeftButton);
    else if (leaveBy == QLatin1String("cancel"))
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButtonCancel")), Qt::LeftButton);
    else
        QVERIFY(!window.close());
    // close() returned false for the close button, meaning the event was refused, yet the window
    // has to be hidden in all three cases.
    QVERIFY(window.isHidden());

    const QByteArray expected = after == QLatin1String("none")
        ? QByteArray("<missing>")
        : (after == QLatin1String("own") ? kUsersOwnEntry : m_shipped);
    QCOMPARE(readFile(target), expected);
    QCOMPARE(box->isChecked(), checkedAfter);
    // Holds for the row without a source as well: the folder is made even though no entry follows.
    if (leaveBy == QLatin1String("ok") && check)
        QVERIFY(QFileInfo(folder).isDir());
}

void TestAutostart::shippedEntryStartsTheMonitorInTheTray()
{
    const QString text = QString::fromUtf8(m_shipped);
    // The newlines on both sides make this a whole-line match, so a value with anything added
    // would fail.
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    QVERIFY(text.contains(QStringLiteral("\nExec=/opt/telmor/telmor-printer-k382/bin/status-monitor -hide\n")));
}

QTEST_MAIN(TestAutostart)
#include "TestAutostart.moc"
