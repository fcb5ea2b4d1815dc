// The watermark page driven through the toolbox window: schemes made,
// renamed and deleted, their order, applying them to printers, and the
// preview rendered with a real font.
#include "homeform.h"
#include "installroot.h"
#include "testfiles.h"
#include "toolboxpages.h"
#include "toolboxtest.h"
#include "watermark.h"
#include "watermarkform.h"
#include "widget.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>

using namespace toolboxtest;

namespace {

// Family name the test schemes carry. The path below is the file it has to resolve to, so the
// tests that compare font paths need this font installed in exactly that place.
const QString kFamily = QStringLiteral("WenQuanYi Zen Hei");
const QString kWqyFont = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");

// One group of list.ini as WriteSchemes() puts it there. Only these fields vary between tests; the
// remaining keys are written with fixed values.
struct Scheme
{
    QString group;
    QString name;
    QString text;
    int size = 36;
};

}  // namespace

// Each test gets a new window over an emptied watermark folder. init() builds the window before a
// test writes its own list.ini, so the tests rely on the page reading its files when it is
// entered: prepare the files first, then call Open(). Results are checked both in the widgets and
// in the files on disk.
class TestWatermarkForm : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests of the run; init() empties only the watermark folder in it and rewrites
    // the printer list.
    QTemporaryDir m_root;
    std::unique_ptr<Widget> m_window;

    QString Dir() const { return m_root.path() + "/watermark"; }
    QString ListFile() const { return Dir() + "/list.ini"; }
    // Maps each print queue to the name of its scheme, as "Printer/<queue>" keys.
    QString CfgFile() const { return Dir() + "/printer_cfg.ini"; }
    WatermarkForm *Page() const { return m_window->findChild<WatermarkForm *>(); }
    // Looks a widget up by its objectName and type below the page. A name or type that does not
    // match gives null, so renaming a widget in the form means renaming it here.
    template <typename T> T *Child(const char *name) const { return Page()->findChild<T *>(name); }
    QListWidget *List() const { return Child<QListWidget>("listWidget"); }
    // Found by type alone, so a second combo box on the page would make the result ambiguous.
    QComboBox *Printers() const { return Page()->findChild<QComboBox *>(); }
    QLabel *Preview() const { return Child<QLabel>("labelPreview"); }

    // Row 0 is the "无" entry, so the first scheme of list.ini is row 1.
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < List()->count(); ++i)
            rows << List()->item(i)->text();
        return rows;
    }

    // Writes the INI text by hand, so the groups stand in the file in the order given. {"1", "A",
    // "a"} becomes group [1] with name=A, text=a and size=36.
    void WriteSchemes(const QList<Scheme> &schemes)
    {
        QByteArray text;
        for (const Scheme &s : schemes)
            text += "[" + s.group.toUtf8() + "]\nname=" + s.name.toUtf8() + "\ntext=" + s.text.toUtf8()
                    + "\nfont=" + kFamily.toUtf8() + "\nform=Regular\nsize=" + QByteArray::number(s.size)
                    + "\ndensity=10\nangle=45\npos=0\n";
        testsupport::writeAll(ListFile(), text);
    }

    void Assign(const QString &queue, const QString &scheme)
    {
        QSettings cfg(CfgFile(), QSettings::IniFormat);
        cfg.setValue("Printer/" + queue, scheme);
        // The page reads the file on its own, so the value has to be on disk before Open().
        cfg.sync();
    }

    // A missing key and an empty value both come back as an empty string; a test that must tell
    // them apart asks contains() as well.
    QString Assigned(const QString &queue) const
    {
        return QSettings(CfgFile(), QSettings::IniFormat).value("Printer/" + queue).toString();
    }

    // Enters the page the way a user does, through the button on the home page, which is found by
    // its caption.
    void Open()
    {
        // Going home first makes a repeated Open() count as a new visit, even when the watermark
        // page is the current one.
        m_window->Stack()->setCurrentIndex(PAGE_HOME);
        for (QPushButton *button : m_window->findChild<HomeForm *>()->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("水印设置"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(m_window->Stack()->currentIndex(), int(PAGE_WATERMARK));
    }

    // Clicks a button of the page; the texts of the boxes that came up.
    QStringList Click(const char *button)
    {
        // Has to exist before the click: a box comes up while mouseClick() is still running, and
        // the texts are read as soon as it returns. An empty list means that no box appeared.
        BoxAnswerer boxes;
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        return boxes.texts();
    }

    // Key clicks for ASCII; Qt Test has no key events for other characters,
    // so those are set as an input method would commit them.
    static void Type(QLineEdit *field, const QString &text)
    {
        field->clear();
        // all_of() is true for an empty string, so an empty text goes to keyClicks(), which types
        // nothing and leaves the field cleared. Edit("", "x") depends on this to submit an empty
        // name.
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }

    // Makes or edits a scheme through the editor as a user types it.
    QStringList Edit(const QString &name, const QString &text, int size = 72)
    {
        // The editor must already be open through "buttonNew" or "buttonEdit". A refused save
        // leaves it open, so a test can call Edit() again straight away.
        Type(Child<QLineEdit>("lineEditName"), name);
        Type(Child<QLineEdit>("lineEditText"), text);
        Child<QSpinBox>("spinBoxSize")->setValue(size);
        return Click("buttonEditSet");
    }

    // Looks for one pixel clearly darker than white; grey values from 250 up count as paper. A
    // label without a pixmap yields a 0x0 image and so has no ink.
    static bool HasInk(const QLabel *label)
    {
        const QImage image = label->pixmap().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 250)
                    return true;
        return false;
    }

private slots:
    // The root is redirected before init() creates the first window, so the pages work in the
    // temporary folder from the start.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
    }

    void init()
    {
        // removeRecursively() also succeeds when the folder does not exist, which is the case
        // before the first test.
        QVERIFY(QDir(Dir()).removeRecursively() && QDir().mkpath(Dir()));
        // The combo rows used by the tests follow this order: 0 is KR-A on USB, 1 is KR-B on the
        // network, 2 is a model the page refuses.
        QVERIFY(WritePrinterList(m_root.path(),
                                 {UsbPrinter("KR-A", "KR8850%20Pro", "SN1", "Telmor KR8850 Pro"),
                                  NetPrinter("KR-B", "192.168.1.20", "Telmor KR7750"),
                                  UsbPrinter("Other", "LJ", "SN9", "Some LaserJet")}));
        m_window = std::make_unique<Widget>();
        m_window->show();
        // isVisible() is true only inside a shown window, so the layout checks need the window up
        // before a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs after failed tests too, so no page is left alive while the next init() clears the
    // folder.
    void cleanup() { m_window.reset(); }

    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }

    // Pins the geometry and captions of the page's two states, the list and the editor, and the
    // way back between them.
    void bothStatesLayout()
    {
        Open();
        QCOMPARE(Rows(), QStringList{"无"});
        QCOMPARE(List()->geometry(), QRect(15, 100, 250, 200));
        // Holds the buttons of both states. Geometry and text can be read from hidden widgets, so
        // one loop checks them without switching the state.
        const struct { const char *name; QRect rect; QString text; } buttons[] = {
            {"buttonNew", {15, 310, 70, 26}, "新建"},
            {"buttonEdit", {105, 310, 70, 26}, "编辑"},
            {"buttonDelete", {195, 310, 70, 26}, "删除"},
            {"buttonSet", {285, 310, 70, 26}, "确认"},
            {"buttonEditCancel", {35, 220, 70, 26}, "取消"},
            {"buttonEditSet", {135, 220, 70, 26}, "确认"},
        };
        for (const auto &b : buttons) {
            QCOMPARE(Child<QPushButton>(b.name)->geometry(), b.rect);
            QCOMPARE(Child<QPushButton>(b.name)->text(), b.text);
        }
        auto *frame = Child<QGroupBox>("groupBox");
        QCOMPARE(frame->geometry(), QRect(10, 75, 260, 266));
        QCOMPARE(frame->title(), QStringLiteral("水印列表"));
        QCOMPARE(Preview()->geometry(), QRect(280, 125, 105, 149));
        QVERIFY(List()->isVisible() && !Child<QLineEdit>("lineEditName")->isVisible());
        QVERIFY(Printers()->isEnabled());
        QVERIFY(SaveScreenshot(m_window.get(), "toolbox-watermark-list"));

        QCOMPARE(Click("buttonNew"), QStringList());
        // The same group box serves the editor: its height drops from 266 to 176, its title
        // changes, and the preview moves up from 125 to 100.
        QCOMPARE(frame->geometry(), QRect(10, 75, 260, 176));
        QCOMPARE(frame->title(), QStringLiteral("编辑"));
        QCOMPARE(Preview()->geometry(), QRect(280, 100, 105, 149));
        QVERIFY(!List()->isVisible() && Child<QLineEdit>("lineEditName")->isVisible());
        // The printer cannot be changed while a scheme is being edited.
        QVERIFY(!Printers()->isEnabled());
        QCOMPARE(Child<QLineEdit>("lineEditName")->geometry(), QRect(85, 100, 150, 20));
        QCOMPARE(Child<QLineEdit>("lineEditText")->geometry(), QRect(85, 140, 150, 20));
        QCOMPARE(Child<QSpinBox>("spinBoxSize")->geometry(), QRect(85, 180, 150, 20));
        QCOMPARE(Child<QLabel>("labelName")->text(), QStringLiteral("名称："));
        QCOMPARE(Child<QLabel>("labelText")->text(), QStringLiteral("内容："));
        QCOMPARE(Child<QLabel>("labelSize")->text(), QStringLiteral("大小："));
        QCOMPARE(Child<QSpinBox>("spinBoxSize")->value(), 72);
        QCOMPARE(Child<QSpinBox>("spinBoxSize")->minimum(), 1);
        QCOMPARE(Child<QSpinBox>("spinBoxSize")->maximum(), 288);
        // Overlong input is cut, not refused: 20 typed characters leave 16 in the name, and 40
        // leave 32 in the text.
        QTest::keyClicks(Child<QLineEdit>("lineEditName"), QString(20, 'n'));
        QCOMPARE(Child<QLineEdit>("lineEditName")->text().size(), 16);
        QTest::keyClicks(Child<QLineEdit>("lineEditText"), QString(40, 't'));
        QCOMPARE(Child<QLineEdit>("lineEditText")->text().size(), 32);
        QVERIFY(SaveScreenshot(m_window.get(), "toolbox-watermark-edit"));

        // Back discards the edit; the next visit starts in the list state.
        for (QPushButton *button : Page()->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("返回"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(m_window->Stack()->currentIndex(), int(PAGE_HOME));
        Open();
        QVERIFY(List()->isVisible());
        QCOMPARE(Rows(), QStringList{"无"});
    }

    void schemesAddedRenamedAndDeleted()
    {
        Open();
        Click("buttonNew");
        // Both refusals keep the editor open, so the third Edit() succeeds without another click
        // on "buttonNew".
        QCOMPARE(Edit("", "x"), QStringList{"数据无效"});
        QCOMPARE(Edit("机密", ""), QStringList{"数据无效"});
        QCOMPARE(Edit("机密", QStringLiteral("内部文件"), 30), QStringList());
        QCOMPARE(Rows(), (QStringList{"无", "机密"}));
        // Saving rebuilds the list without a selection, so a test has to pick a row again before
        // it edits, deletes or applies.
        QCOMPARE(List()->currentRow(), -1);
        {
            // The block ends this reader before the page saves the file again.
            QSettings list(ListFile(), QSettings::IniFormat);
            QCOMPARE(list.childGroups(), QStringList{"1"});
            QCOMPARE(list.value("1/name").toString(), QStringLiteral("机密"));
            QCOMPARE(list.value("1/text").toString(), QStringLiteral("内部文件"));
            // The editor offers only name, text and size. Font, form, density, angle and position
            // of a new scheme come from the page's defaults.
            QCOMPARE(list.value("1/font").toString(), QStringLiteral("宋体"));
            QCOMPARE(list.value("1/form").toString(), QStringLiteral("常规"));
            QCOMPARE(list.value("1/size").toInt(), 30);
            QCOMPARE(list.value("1/density").toInt(), 10);
            QCOMPARE(list.value("1/angle").toInt(), 45);
            QCOMPARE(list.value("1/pos").toInt(), 0);
        }
        Click("buttonNew");
        QCOMPARE(Edit("机密", "y"), QStringList{"名称重复"});
        QCOMPARE(Edit(QStringLiteral("Secret"), "y"), QStringList());
        QCOMPARE(Click("buttonNew"), QStringList());
        QCOMPARE(Edit(QStringLiteral("secret"), "z"), QStringList());   // names compare exactly
        QCOMPARE(Rows(), (QStringList{"无", "机密", "Secret", "secret"}));

        List()->setCurrentRow(1);
        QCOMPARE(Click("buttonEdit"), QStringList());
        QCOMPARE(Child<QLineEdit>("lineEditName")->text(), QStringLiteral("机密"));
        QCOMPARE(Child<QSpinBox>("spinBoxSize")->value(), 30);
        // A rename is checked against the other schemes as well. The accepted one below keeps its
        // place: "绝密" stands in row 1, where "机密" was.
        QCOMPARE(Edit("Secret", "x"), QStringList{"名称重复"});
        QCOMPARE(Edit(QStringLiteral("绝密"), QStringLiteral("内部文件"), 30), QStringList());
        QCOMPARE(Rows(), (QStringList{"无", "绝密", "Secret", "secret"}));

        // "无" is not a scheme, so row 0 is refused just like an empty selection.
        List()->setCurrentRow(0);
        QCOMPARE(Click("buttonEdit"), QStringList{"无法编辑该选项"});
        QCOMPARE(Click("buttonDelete"), QStringList{"无法删除该选项"});
        List()->setCurrentRow(-1);
        QCOMPARE(Click("buttonEdit"), QStringList{"无法编辑该选项"});

        // `left` counts the rows with "无" included: four rows shrink to 3, 2 and 1. Row 1 is
        // deleted each time because the next scheme moves up into it.
        for (int left = 3; left > 0; --left) {
            List()->setCurrentRow(1);
            QCOMPARE(Click("buttonDelete"), QStringList());   // no confirmation
            QCOMPARE(Rows().size(), left);
        }
        // Deleting the last scheme removes the file instead of leaving an empty one.
        QVERIFY(!QFileInfo::exists(ListFile()));
    }

    void deleteIsRefusedWhileAListedPrinterUsesTheScheme()
    {
        WriteSchemes({{"1", "A", "a"}, {"2", "B", "b"}});
        // KR-B is not the printer selected in the combo box, so the refusal shows that the page
        // looks at the whole printer list.
        Assign("KR-B", "A");
        Assign("Gone", "B");   // a printer no longer listed does not block
        Open();
        List()->setCurrentRow(1);
        QCOMPARE(Click("buttonDelete"), QStringList{"一台或多台打印机正在使用该水印方案，无法删除"});
        List()->setCurrentRow(2);
        QCOMPARE(Click("buttonDelete"), QStringList());
        QCOMPARE(Rows(), (QStringList{"无", "A"}));
    }

    // Sorted as text, groups 10, 11 and 12 would come before 2. The page has to order them by
    // number, whatever their order in the file.
    void twelveSchemesKeepTheirNumericOrder()
    {
        QList<Scheme> schemes;
        QStringList names {"无"};
        for (int i = 12; i >= 1; --i)   // written out of order on purpose
            schemes << Scheme {QString::number(i), "S" + QString::number(i), "t"};
        for (int i = 1; i <= 12; ++i)
            names << "S" + QString::number(i);
        WriteSchemes(schemes);
        Open();
        QCOMPARE(Rows(), names);
        Click("buttonNew");
        // The new scheme takes the next number, group 13, and the save leaves groups 1 to 12 with
        // their names.
        QCOMPARE(Edit("S13", "t"), QStringList());
        QSettings list(ListFile(), QSettings::IniFormat);
        for (int i = 1; i <= 13; ++i)
            QCOMPARE(list.value(QString::number(i) + "/name").toString(), "S" + QString::number(i));
        Open();
        QCOMPARE(Rows(), names + QStringList{"S13"});
    }

    void groupsWithoutNameOrTextAreDropped()
    {
        // Group 1 has nothing but name and text and is still listed, so the other keys may be
        // missing. Group 2 lacks the name, group 3 the text.
        testsupport::writeAll(ListFile(), "[1]\nname=A\ntext=a\n[2]\ntext=no name\n[3]\nname=no text\n");
        Open();
        QCOMPARE(Rows(), (QStringList{"无", "A"}));
    }

    void applyAndNone()
    {
        WriteSchemes({{"1", "A", QStringLiteral("机密 A"), 100}});
        Open();
        QCOMPARE(Printers()->currentText(), QStringLiteral("KR-A"));
        // A printer without an assignment starts on "无".
        QCOMPARE(List()->currentRow(), 0);
        List()->setCurrentRow(1);
        QCOMPARE(Click("buttonSet"), QStringList{"设置成功！"});
        // The file for the printer holds resolved values: the family has become a font path, size
        // 100 is doubled to 200, and density 10 is written as alpha.
        QCOMPARE(testsupport::readAll(Dir() + "/KR-A_wm.dat"),
                 QStringLiteral("text=机密 A\nfont=%1\nsize=200\nangle=45\nalpha=10\n").arg(kWqyFont).toUtf8());
        QCOMPARE(Assigned("KR-A"), QStringLiteral("A"));

        Open();
        QCOMPARE(List()->currentRow(), 1);   // the printer's scheme is selected
        List()->setCurrentRow(0);
        QCOMPARE(Click("buttonSet"), QStringList{"设置成功！"});
        // Applying "无" deletes the printer's file but keeps its key in printer_cfg.ini with an
        // empty value, hence the two checks below.
        QVERIFY(!QFileInfo::exists(Dir() + "/KR-A_wm.dat"));
        QVERIFY(QSettings(CfgFile(), QSettings::IniFormat).contains("Printer/KR-A"));
        QCOMPARE(Assigned("KR-A"), QString());
        Open();
        QCOMPARE(List()->currentRow(), 0);
    }

    // `printer` and `row` are what gets selected before the click, `message` is the single box
    // expected.
    void applyGates_data()
    {
        QTest::addColumn<int>("printer");   // combo row; -1 for an empty printer list
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("no printer") << -1 << 1 << "请选择一个打印机进行操作！";
        QTest::newRow("outside the family") << 2 << 1 << "不支持该打印机型号！";
        QTest::newRow("no scheme row") << 0 << -1 << "请选择一个水印进行操作！";
        QTest::newRow("network printer of the family") << 1 << 1 << "设置成功！";
    }

    void applyGates()
    {
        QFETCH(int, printer);
        QFETCH(int, row);
        QFETCH(QString, message);
        WriteSchemes({{"1", "A", "a"}});
        // Rewritten after the window was built, so the page must read the printer list again on
        // entry for the combo box to be empty.
        if (printer < 0)
            QVERIFY(WritePrinterList(m_root.path(), {}));
        Open();
        // Printer first, row second: whatever the switch does to the list, the row under test is
        // the one in force at the click.
        if (printer >= 0)
            Printers()->setCurrentIndex(printer);
        List()->setCurrentRow(row);
        QCOMPARE(Click("buttonSet"), QStringList{message});
        // The one accepted case selects combo row 1, which is KR-B, so its file must exist then
        // and in none of the refused cases.
        QCOMPARE(QFileInfo::exists(Dir() + "/KR-B_wm.dat"), message == QStringLiteral("设置成功！"));
    }

    void failedApplyIsReported()
    {
        WriteSchemes({{"1", "A", "a"}});
        Open();
        List()->setCurrentRow(1);
        // Removed only after Open(), so the scheme is already loaded and the failure happens while
        // applying.
        QVERIFY(QDir(Dir()).removeRecursively());
        QCOMPARE(Click("buttonSet"), QStringList{"设置失败！"});
        QVERIFY(!QFileInfo::exists(Dir() + "/KR-A_wm.dat"));
        // The choice itself is recorded: printer_cfg.ini needs no folder.
        QCOMPARE(Assigned("KR-A"), QStringLiteral("A"));
    }

    void schemesAreKeptWhenTheFolderIsMissing()
    {
        // With the folder gone before the visit, the first save has to create it.
        QVERIFY(QDir(Dir()).removeRecursively());
        Open();
        Click("buttonNew");
        QCOMPARE(Edit("A", "a"), QStringList());
        QVERIFY(QFileInfo::exists(ListFile()));
        Open();
        QCOMPARE(Rows(), (QStringList{"无", "A"}));
    }

    // A rename touches list.ini only. The printer keeps the name "A" and the file made from the
    // old text, and since no scheme is called "A" any more, the next visit falls back to "无".
    void renamingAnAssignedSchemeKeepsTheOldChoice()
    {
        WriteSchemes({{"1", "A", "a"}});
        Open();
        List()->setCurrentRow(1);
        QCOMPARE(Click("buttonSet"), QStringList{"设置成功！"});
        List()->setCurrentRow(1);
        Click("buttonEdit");
        QCOMPARE(Edit("B", "changed"), QStringList());
        QCOMPARE(Assigned("KR-A"), QStringLiteral("A"));
        QVERIFY(testsupport::readAll(Dir() + "/KR-A_wm.dat").startsWith("text=a\n"));
        Open();
        QCOMPARE(List()->currentRow(), 0);
    }

    void failedSchemeSaveIsReportedAndTheListStaysAsOnDisk_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("new scheme") << "new";
        QTest::newRow("edited scheme") << "edit";
        QTest::newRow("deleted scheme") << "delete";
    }

    // A save that did not reach list.ini must not look done: the page says
    // so and shows the schemes the file holds, which the next visit shows.
    void failedSchemeSaveIsReportedAndTheListStaysAsOnDisk()
    {
        QFETCH(QString, change);
        WriteSchemes({{"1", "A", "a"}, {"2", "B", "b"}});
        const QByteArray before = testsupport::readAll(ListFile());
        Open();
        // Declared outside the block so that the comparison, the file reads and the second visit
        // come after the limit object is gone.
        QStringList boxes;
        {
            testsupport::FileSizeLimit limit(16);
            QVERIFY(limit.ok());
            if (change == "new") {
                Click("buttonNew");
                boxes = Edit("C", QString(30, 'c'));
            } else if (change == "edit") {
                List()->setCurrentRow(1);
                Click("buttonEdit");
                boxes = Edit("A2", "changed");
            } else {
                List()->setCurrentRow(1);
                boxes = Click("buttonDelete");
            }
        }
        QCOMPARE(boxes, QStringList{"设置失败！"});
        // Compared byte for byte: a failed save must leave the previous file whole, not cut short
        // or partly rewritten.
        QCOMPARE(testsupport::readAll(ListFile()), before);
        QCOMPARE(Rows(), (QStringList{"无", "A", "B"}));
        QVERIFY(Child<QListWidget>("listWidget")->isVisible());   // back in the list state
        Open();
        QCOMPARE(Rows(), (QStringList{"无", "A", "B"}));
    }

    // Both files start as links to a file outside the watermark folder. Saving has to put regular
    // files in their place and leave the bytes of the target alone.
    void plantedLinksAreReplacedNotFollowed()
    {
        const QString victim = m_root.path() + "/victim.ini";
        testsupport::writeAll(victim, "[Printer]\nkeep=me\n");
        QVERIFY(QFile::link(victim, CfgFile()));
        QVERIFY(QFile::link(victim, ListFile()));
        Open();
        QCOMPARE(Rows(), QStringList{"无"});
        Click("buttonNew");
        QCOMPARE(Edit("A", "a"), QStringList());
        List()->setCurrentRow(1);
        QCOMPARE(Click("buttonSet"), QStringList{"设置成功！"});
        QCOMPARE(testsupport::readAll(victim), QByteArray("[Printer]\nkeep=me\n"));
        QVERIFY(!QFileInfo(CfgFile()).isSymLink() && !QFileInfo(ListFile()).isSymLink());
        QCOMPARE(Assigned("KR-A"), QStringLiteral("A"));
        // The new file must not have taken over the target's keys either.
        QVERIFY(!QSettings(CfgFile(), QSettings::IniFormat).contains("Printer/keep"));
    }

    void previewIsShownAndCleared()
    {
        WriteSchemes({{"1", "A", QStringLiteral("机密文件"), 288}, {"2", "B", QStringLiteral("内部")}});
        Open();
        QVERIFY(Preview()->pixmap().isNull());
        List()->setCurrentRow(1);
        // The render runs on a pool thread, so the test polls until the label has a pixmap, for at
        // most 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!Preview()->pixmap().isNull(), 30000);
        QCOMPARE(Preview()->pixmap().size(), QSize(105, 149));
        QVERIFY(HasInk(Preview()));
        QVERIFY(SaveScreenshot(m_window.get(), "toolbox-watermark-preview"));

        List()->setCurrentRow(0);
        // Checked without waiting: going to "无" clears the label within the row change itself.
        QVERIFY(Preview()->pixmap().isNull());
        // Requests in a row: only the newest reaches the label, and a render
        // still running when the row goes back to "无" is not shown.
        List()->setCurrentRow(1);
        List()->setCurrentRow(2);
        List()->setCurrentRow(0);
        // Waiting for the pool and then delivering the posted events gives a late result every
        // chance to reach the label. Without both steps the check could pass merely because a
        // render had not finished.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(Preview()->pixmap().isNull());

        // Finishing the text in the editor asks for a preview of that text.
        List()->setCurrentRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(!Preview()->pixmap().isNull(), 30000);
        const QImage schemeA = Preview()->pixmap().toImage();
        Click("buttonEdit");
        auto *text = Child<QLineEdit>("lineEditText");
        text->setText(QStringLiteral("新的文字内容"));
        // setText() does not emit editingFinished(), so the signal is sent by hand.
        emit text->editingFinished();
        // The old picture may still be showing, so the wait is for a change. HasInk() then rules
        // out that the change was only a cleared label.
        QTRY_VERIFY_WITH_TIMEOUT(Preview()->pixmap().toImage() != schemeA, 30000);
        QVERIFY(HasInk(Preview()));
        // A page torn down while it renders waits for the render.
        text->setText(QStringLiteral("再一次"));
        emit text->editingFinished();
        // Destroys the window right after the request; the reset() in cleanup() then finds it
        // already empty.
        m_window.reset();
    }

    // Three inputs, then the three values expected from them. A valid size is doubled, 6 to 12 and
    // 288 to 576, while a rejected one gives 72 pixels undoubled. Angles outside -90 to 90 become
    // 45 and densities outside 0 to 100 become 50, each independently of the others.
    void schemeToRenderer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("density");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("wantAngle");
        QTest::addColumn<int>("alpha");
        QTest::newRow("page defaults") << 72 << 45 << 10 << 144 << 45 << 10;
        QTest::newRow("size 5 keeps 72") << 5 << 45 << 10 << 72 << 45 << 10;
        QTest::newRow("size 6") << 6 << -90 << 0 << 12 << -90 << 0;
        QTest::newRow("size 288") << 288 << 90 << 100 << 576 << 90 << 100;
        QTest::newRow("out of range") << 301 << 91 << 101 << 72 << 45 << 50;
        // Hand-edited list.ini values whose double does not fit an int.
        QTest::newRow("huge size") << 2000000000 << -91 << -1 << 72 << 45 << 50;
        // Doubled in 32 bits this would wrap to 12, the valid result of size 6, so the range has
        // to be checked without relying on the wrapped product.
        QTest::newRow("huge negative size") << -2147483642 << 45 << 10 << 72 << 45 << 10;
    }

    void schemeToRenderer()
    {
        QFETCH(int, size);
        QFETCH(int, angle);
        QFETCH(int, density);
        QFETCH(int, pixels);
        QFETCH(int, wantAngle);
        QFETCH(int, alpha);
        WatermarkForm::stWatermarkInfo scheme;
        scheme.text = QStringLiteral("水印");
        scheme.font = kFamily;
        scheme.size = size;
        scheme.angle = angle;
        scheme.density = density;
        // Static, so the conversion is tested without touching the page.
        const Water::CWatermark mark = WatermarkForm::SchemeToRenderer(scheme);
        QCOMPARE(mark.text, std::wstring(L"水印"));
        QCOMPARE(QString::fromStdString(mark.font), kWqyFont);
        QCOMPARE(mark.size, pixels);
        QCOMPARE(mark.angle, wantAngle);
        QCOMPARE(mark.alpha, alpha);

        // An unknown family gives an empty font path, not a substitute font.
        scheme.font = QStringLiteral("No Such Family");
        QVERIFY(WatermarkForm::SchemeToRenderer(scheme).font.empty());
        scheme.text.clear();
        QVERIFY(WatermarkForm::SchemeToRenderer(scheme).text.empty());
    }
};

// Supplies the QApplication that the widgets need. The .moc include has to stay below, because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestWatermarkForm)
#include "TestWatermarkForm.moc"
