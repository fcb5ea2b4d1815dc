// The identity page driven through the toolbox window as a user does:
// home button, fields, the validity box and "确认", message boxes answered
// and recorded.
#include "homeform.h"
#include "identityform.h"
#include "installroot.h"
#include "toolboxpages.h"
#include "toolboxtest.h"
#include "userid.h"
#include "widget.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>

#include <memory>

using namespace toolboxtest;

namespace {

long g_now = 0;
long FixedClock() { return g_now; }

// A connectType of 1 makes a USB entry, any other value a network entry. Both use the same queue
// name, so tests can swap one for the other.
PrinterEntry Printer(const QString &model, int connectType = 1)
{
    PrinterEntry p = connectType == 1 ? UsbPrinter("KR-1", "KR8850%20Pro", "SN1", model)
                                      : NetPrinter("KR-1", "192.168.1.20", model);
    return p;
}

}  // namespace

// Each test gets a new toolbox window and a fresh folder with one supported printer in the list.
// Open() reaches the page from the home page, Submit() fills it and returns the texts of the
// message boxes, and the result is then checked in userid.dat or by opening the page again. The
// userid class is used directly to read what the page stored or to plant an identity it did not
// write.
class TestIdentityForm : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    std::unique_ptr<Widget> m_window;

    QString UseridDir() const { return m_root.path() + "/userid"; }
    IdentityForm *Page() const { return m_window->findChild<IdentityForm *>(); }
    // Looks up by type and object name and gives null when either differs, so the names used here
    // must match those set in the page.
    template <typename T> T *Child(const char *name) const { return Page()->findChild<T *>(name); }
    QLineEdit *User() const { return Child<QLineEdit>("lineEditUser"); }
    QLineEdit *Password() const { return Child<QLineEdit>("lineEditPassword"); }
    QComboBox *Validity() const { return Child<QComboBox>("comboBoxTimeout"); }

    // Opens the page from the home page's button, as a user does.
    void Open()
    {
        // Going home first makes the click a real page change even when the identity page is
        // already showing, so the page loads its fields anew.
        m_window->Stack()->setCurrentIndex(PAGE_HOME);
        for (QPushButton *button : m_window->findChild<HomeForm *>()->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("身份识别认证"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // A failed comparison in a helper returns from the helper only; the test that called it
        // goes on, already marked as failed.
        QCOMPARE(m_window->Stack()->currentIndex(), int(PAGE_IDENTITY));
    }

    // Fills the fields and presses "确认"; the texts of the boxes shown.
    QStringList Submit(const QString &user, const QString &password, int row = 1)
    {
        User()->setText(user);
        Password()->setText(password);
        // Row -1 clears the selection, which is how the missing validity is tested.
        Validity()->setCurrentIndex(row);
        // Has to exist before the click: the message boxes come up while the click is being
        // handled.
        BoxAnswerer boxes;
        QTest::mouseClick(Child<QPushButton>("buttonSet"), Qt::LeftButton);
        return boxes.texts();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
    }

    void init()
    {
        userid::SetClockForTests(nullptr);
        QVERIFY(QDir(UseridDir()).removeRecursively() && QDir().mkpath(UseridDir()));
        // A supported printer by default, so tests about the fields or the file get past the
        // printer checks.
        QVERIFY(WritePrinterList(m_root.path(), {Printer("Telmor KR8850 Pro")}));
        m_window = std::make_unique<Widget>();
        m_window->show();
        // The clicks and keys that follow need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs after failed tests too, so no old window is left when init() writes the next test's
    // files.
    void cleanup() { m_window.reset(); }

    void cleanupTestCase()
    {
        userid::SetClockForTests(nullptr);
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
    }

    void layoutAndChoices()
    {
        Open();
        QCOMPARE(m_window->Stack()->widget(PAGE_IDENTITY), static_cast<QWidget *>(Page()));
        bool titled = false;
        for (QLabel *label : Page()->findChildren<QLabel *>())
            titled = titled || label->text() == QStringLiteral("身份识别认证");
        QVERIFY(titled);
        // Positions are relative to the page, as x, y, width and height.
        const struct { const char *name; QRect rect; QString text; } labels[] = {
            {"labelUser", {35, 85, 115, 18}, QStringLiteral("用户名")},
            {"labelPassword", {35, 120, 115, 18}, QStringLiteral("密码")},
            {"labelTimeout", {35, 155, 115, 18}, QStringLiteral("有效时间")},
        };
        for (const auto &l : labels) {
            QCOMPARE(Child<QLabel>(l.name)->geometry(), l.rect);
            QCOMPARE(Child<QLabel>(l.name)->text(), l.text);
        }
        QCOMPARE(User()->geometry(), QRect(150, 85, 220, 18));
        QCOMPARE(Password()->geometry(), QRect(150, 120, 220, 18));
        QCOMPARE(Validity()->geometry(), QRect(150, 155, 220, 18));
        QCOMPARE(Child<QPushButton>("buttonSet")->geometry(), QRect(160, 190, 80, 26));
        QCOMPARE(Child<QPushButton>("buttonSet")->text(), QStringLiteral("确认"));
        QCOMPARE(Password()->echoMode(), QLineEdit::Password);
        QStringList items;
        for (int i = 0; i < Validity()->count(); ++i)
            items << Validity()->itemText(i);
        // The outer parentheses keep the commas in the braces from being read as further arguments
        // of the macro.
        QCOMPARE(items, (QStringList{"10分钟", "30分钟", "1小时", "6小时", "1天"}));
        QCOMPARE(Validity()->currentIndex(), 1);
        QVERIFY(SaveScreenshot(m_window.get(), "toolbox-identity"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("connectType");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        // An empty model stands for an empty printer list, not for a printer without a model.
        QTest::newRow("no printer") << QString() << 1 << "u" << "p" << 1 << "请选择一个打印机进行操作！";
        // The same model with "Telmor" in front is accepted, so the number alone does not make a
        // printer part of the family.
        QTest::newRow("model outside the family")
            << "KR8850 Pro" << 1 << "u" << "p" << 1 << "不支持该打印机型号！";
        // From here on the printer is supported and one input is missing per row, so the message
        // shows which check refused it.
        QTest::newRow("empty user name") << "Telmor KR7750" << 1 << "" << "p" << 1 << "用户名/密码为空！";
        QTest::newRow("empty password") << "Telmor KR7750" << 1 << "u" << "" << 1 << "用户名/密码为空！";
        QTest::newRow("no validity row") << "Telmor KR7750" << 1 << "u" << "p" << -1 << "请选择有效时间！";
    }

    void refusals()
    {
        QFETCH(QString, model);
        QFETCH(int, connectType);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, row);
        QFETCH(QString, message);
        // init() has already built the window with another list, so the expected message appears
        // only if the page works from the list as it is now.
        QVERIFY(WritePrinterList(m_root.path(),
                                 model.isEmpty() ? QList<PrinterEntry>() : QList{Printer(model, connectType)}));
        Open();
        QCOMPARE(Submit(user, password, row), QStringList{message});
        QVERIFY(!QFileInfo::exists(UseridDir() + "/userid.dat"));
    }

    void familyByModelTextInAnyCaseAndConnection_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("connectType");
        // Type 1 is a USB entry and type 2 a network one; together with the changed case, the rows
        // show that neither decides whether the model is accepted.
        QTest::newRow("USB, lower case") << "telmor kr8850 pro" << 1;
        QTest::newRow("network, upper case") << "TELMOR KR8850 PRO" << 2;
        QTest::newRow("second model") << "Telmor KR7750" << 2;
    }

    void familyByModelTextInAnyCaseAndConnection()
    {
        QFETCH(QString, model);
        QFETCH(int, connectType);
        QVERIFY(WritePrinterList(m_root.path(), {Printer(model, connectType)}));
        Open();
        QCOMPARE(Submit(" ", "secret"), QStringList{"添加成功！"});   // one blank is a name
    }

    void setIsShownAgainWhileValid()
    {
        Open();
        // Row 4 is "1天", stored as 24 * 3600 = 86400 seconds.
        QCOMPARE(Submit(QStringLiteral("张三"), "pass word", 4), QStringList{"添加成功！"});
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(UseridDir() + "/userid.dat").constData(), &st), 0);
        // The print path's reader (a CUPS filter, as lp) can open it.
        const group *lp = ::getgrnam("lp");
        // Both modes a new file can get pass: 0644 through the bit for others, 0640 through group
        // lp with its read bit.
        QVERIFY((st.st_mode & S_IROTH) || (lp && st.st_gid == lp->gr_gid && (st.st_mode & S_IRGRP)));
        // Nobody but the owner may write, and no execute bit may be set.
        QCOMPARE(st.st_mode & (S_IWGRP | S_IWOTH | S_IXUSR | S_IXGRP | S_IXOTH), mode_t(0));
        userid::user stored;
        QVERIFY(stored.get_from_file());
        QCOMPARE(stored.get_timeout_plain(), 86400L);

        m_window->Stack()->setCurrentIndex(PAGE_HOME);
        Open();
        QCOMPARE(User()->text(), QStringLiteral("张三"));
        QCOMPARE(Password()->text(), QStringLiteral("pass word"));
        QCOMPARE(Validity()->currentText(), QStringLiteral("1天"));
        QVERIFY(SaveScreenshot(m_window.get(), "toolbox-identity-stored"));
    }

    void expiredIdentityIsNotShown()
    {
        g_now = 1'700'000'000;
        userid::SetClockForTests(FixedClock);
        Open();
        QCOMPARE(Submit("u", "p", 0), QStringList{"添加成功！"});
        // Row 0 is "10分钟", 600 seconds, so this is the last second in which the identity is valid;
        // one more and it has expired.
        g_now += 600;
        Open();
        QCOMPARE(User()->text(), QStringLiteral("u"));
        // The row is worked out from the stored 600 seconds. It differs from the default row 1, so
        // a page that ignored the stored value would fail here.
        QCOMPARE(Validity()->currentIndex(), 0);
        g_now += 1;
        Open();
        QVERIFY(User()->text().isEmpty());
        QVERIFY(Password()->text().isEmpty());
        // Expiry clears the fields and also puts the box back from row 0 to the default.
        QCOMPARE(Validity()->currentText(), QStringLiteral("30分钟"));
    }

    void validityOutsideTheTableKeepsTheDefault()
    {
        userid::user other;   // as another program might write it
        other.usr = "u";
        other.pwd = "p";
        // 15 minutes lie between the rows for 10 and 30. The identity is still valid, so the name
        // is shown, but no row fits and the default stays.
        other.timeout_sec = 900;
        QVERIFY(other.set_tofile());
        Open();
        QCOMPARE(User()->text(), QStringLiteral("u"));
        QCOMPARE(Validity()->currentIndex(), 1);
    }

    void fieldsTakeAtMost32Characters()
    {
        Open();
        // Typed key by key, so the limit is met as a user meets it: the 33rd character is dropped.
        QTest::keyClicks(User(), QString(33, 'x'));
        QCOMPARE(User()->text(), QString(32, 'x'));
        QTest::keyClicks(Password(), QString(40, 'y'));
        QCOMPARE(Password()->text().size(), 32);
        // Submit() would replace the typed text, so the button is pressed directly, with the
        // validity left at its default.
        BoxAnswerer boxes;
        QTest::mouseClick(Child<QPushButton>("buttonSet"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"添加成功！"});
        userid::user stored;
        QVERIFY(stored.get_from_file());
        // 32 bytes fill two blocks exactly, so the plain name comes back without zero bytes at its
        // end.
        QCOMPARE(stored.get_usr_plain(), std::string(32, 'x'));
    }

    void failedWriteIsReported()
    {
        // With no folder the write cannot succeed, and the page must report that without creating
        // the folder.
        QVERIFY(QDir(UseridDir()).removeRecursively());
        Open();
        QCOMPARE(Submit("u", "p"), QStringList{"添加失败！"});
        QVERIFY(!QFileInfo::exists(UseridDir()));
    }
};

// Widgets need a QApplication, which this main creates before the tests run.
QTEST_MAIN(TestIdentityForm)
#include "TestIdentityForm.moc"
