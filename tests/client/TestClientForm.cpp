// The main window form as the window code receives it: object names,
// geometry, texts, ranges, stacking order, the form's own connections and
// the connection of slots by name; screenshots in English and Chinese.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "appfont.h"
#include "bgwidget.h"
#include "appstartup.h"
#include "vexacombobox.h"
#include "ui_mainwindow.h"

namespace {

// A window with the slots the real one has for a few by-name connections.
class FormWindow : public QMainWindow
{
    Q_OBJECT
public:
    // setupUi creates the widgets and makes the form's connections, including those to the slots
    // below that match by name; this class makes no connect call of its own.
    FormWindow()
    {
        ui.setupUi(this);
    }
    // Public, so the tests can reach the widgets by member as well as by object name.
    Ui_MainWindow ui;
    // The slots that ran, in order, each under the name of its widget.
    QStringList calls;
    // Set in the advanced settings slot. True means that the form's own connection had already
    // hidden the main page when the slot ran.
    bool mainFrameHiddenWhenAdvancedSlotRan = false;

public slots:
    // Connection by name needs the pattern on_<object name>_<signal> and parameters that fit the
    // signal. Renaming a widget in the form would leave its slot unconnected without a compile
    // error.
    void on_pb_scan_clicked() { calls << "pb_scan"; }
    void on_spx_paperWidth_valueChanged(double) { calls << "spx_paperWidth"; }
    void on_cbx_scanSource_currentIndexChanged(int) { calls << "cbx_scanSource"; }
    void on_pb_changeBGAll_clicked(bool) { calls << "pb_changeBGAll"; }
    void on_jiupianCheckBox_stateChanged(int) { calls << "jiupianCheckBox"; }
    void on_pb_advancedSettings_clicked()
    {
        calls << "pb_advancedSettings";
        // isHidden reports an explicit hide even while the window itself is not on screen.
        // isVisible would be false for all the widgets there and prove nothing.
        mainFrameHiddenWhenAdvancedSlotRan = ui.widget_mainFrame->isHidden();
    }
};

// Coordinates are pixels of the image. They agree with widget coordinates only when the grab is
// not scaled, which the screenshot test checks by the image size.
QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

}  // namespace

// init and cleanup run around each test function and around each data row, so a test may hide
// pages or change values without affecting the next one. The screenshot test builds further
// windows of its own, because its translators must be installed first.
class TestClientForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void texts_data();
    void texts();
    void ranges_data();
    void ranges();
    void fixedSizes();
    void layoutsAndParents();
    void stackingOrderKeepsTheTitleStripAboveTheCover();
    void retranslateClearsAndRefills();

    void sliderAndSpinBoxMoveTogether_data();
    void sliderAndSpinBoxMoveTogether();
    void deskewCheckDisablesFineAngle();
    void medianBlurFollowsClicksOnly();
    void pageButtonsSwitchPages();
    void slotsConnectByNameAfterFormConnections();

    void screenshotsInEnglishAndChinese();
    void styleSheetPicturesAndIconLoad();

private:
    std::unique_ptr<FormWindow> m_window;
};

// The library carries its pictures and style sheet: no registration call, and
// every picture the style sheet names is there.
void TestClientForm::styleSheetPicturesAndIconLoad()
{
    const QString sheet = ScannerAppStyleSheet();
    QVERIFY(!sheet.isEmpty());
    // Captures resource paths only, those that start with a colon: from "url(:/a/b.png)" it takes
    // ":/a/b.png".
    const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
    int pictures = 0;
    // The counter goes up in the loop header, once for each picture that loaded; a failed check
    // leaves the function before that.
    for (auto it = url.globalMatch(sheet); it.hasNext(); ++pictures) {
        const QString path = it.next().captured(1);
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    // Without this check a style sheet in which the pattern matches nothing would pass with no
    // picture tested.
    QVERIFY(pictures > 0);
    // A QIcon made from a file name need not be null when the file is missing, so a pixmap is
    // asked for, which forces the picture to be read.
    for (const char *path : {":/new/resource/Telmor_Scan_Logo.ico", ":/new/resource/telmor_logo.png",
                             ":/new/resource/preview_bg.png"})
        QVERIFY2(!QIcon(QString::fromLatin1(path)).pixmap(16, 16).isNull(), path);
}

void TestClientForm::initTestCase()
{
    // Creates missing parent folders too. QImage::save does not create folders, so the screenshots
    // depend on this step.
    QDir().mkpath(QStringLiteral(VEXA_SCREENSHOT_DIR));
}

void TestClientForm::init()
{
    m_window = std::make_unique<FormWindow>();
}

void TestClientForm::cleanup()
{
    // QtTest calls this after a failed test as well, so a window does not live on into the next
    // row.
    m_window.reset();
}

// Each rectangle is x, y, width, height relative to the widget's parent. The three pages share one
// place under the 70-high title strip, and 70 + 470 fills the window's height of 540, so hiding
// and stacking decide which page is seen. The cover starts at -1 with height 541 and so ends at
// 540 as well.
void TestClientForm::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    const struct { const char* name; QRect rect; } rows[] = {
        {"wgt_commonTitle", {0, 0, 500, 70}},
        {"widget_mainFrame", {0, 70, 500, 470}},
        {"wgt_advancedSettings", {0, 70, 500, 470}},
        {"widget_imageProcess", {0, 70, 500, 470}},
        {"cover_widget", {0, -1, 500, 541}},
        {"cbx_scanners", {268, 26, 215, 18}},
        {"lbl_telmorLogo", {15, 10, 50, 50}},
        {"lbl_mainFrameName", {30, 20, 81, 19}},
        {"verticalLayoutWidget", {10, 40, 221, 341}},
        {"lbl_configure", {10, 10, 111, 16}},
        {"cbx_configure", {10, 30, 196, 18}},
        {"lbl_scanSource", {10, 10, 121, 16}},
        {"lbl_saveType", {10, 10, 131, 16}},
        {"lbl_colorFormat", {10, 10, 111, 16}},
        {"lbl_resolution", {10, 10, 151, 16}},
        {"lbl_quality", {10, 10, 151, 16}},
        {"cbx_quality", {10, 30, 196, 18}},
        {"mulitColorOut_widget", {10, 380, 201, 91}},
        {"label_3", {0, 10, 111, 20}},
        {"ckb_colorOut", {0, 50, 71, 26}},
        {"ckb_grayOut", {70, 50, 61, 26}},
        {"ckb_monoOut", {130, 50, 71, 26}},
        {"horizontalLayoutWidget", {210, 410, 281, 41}},
        {"lbl_as_Name", {30, 20, 91, 19}},
        {"wgt_as_paperSettings", {0, 40, 251, 201}},
        {"gpx_as_paperSettings", {8, 10, 241, 171}},
        {"verticalLayoutWidget_2", {20, 30, 211, 138}},
        {"wgt_bgFade", {260, 40, 231, 201}},
        {"gpx_bgFade", {0, 10, 231, 171}},
        {"verticalLayoutWidget_5", {10, 20, 221, 141}},
        {"ckb_useAutoRote", {30, 20, 181, 34}},
        {"ckb_useMedianBlur", {30, 0, 131, 34}},
        {"spx_bgFade", {160, 40, 45, 18}},
        {"sdr_bgFade", {30, 40, 120, 17}},
        {"verticalLayoutWidget_3", {0, 250, 501, 141}},
        {"lbl_saveFileName", {20, 10, 101, 16}},
        {"txt_saveFlieName", {20, 30, 391, 20}},
        {"lbl_saveFilePath", {20, 10, 101, 16}},
        {"txt_saveFilePath", {20, 30, 341, 21}},
        {"btn_selectSaveFilePath", {370, 30, 62, 22}},
        {"layoutWidget", {16, 420, 481, 30}},
        {"verticalLayoutWidget_4", {0, 0, 211, 421}},
        {"label_21", {14, 0, 63, 20}},
        {"jiupianSlider", {10, 20, 121, 17}},
        {"jiupianSpinBox", {153, 20, 40, 18}},
        {"label_20", {14, 0, 111, 20}},
        {"sldr_gamma", {10, 20, 121, 17}},
        {"spx_gamma", {153, 20, 40, 18}},
        {"btn_widget_imageProcess_scan", {10, 430, 84, 28}},
        {"horizontalLayoutWidget_7", {210, 420, 281, 41}},
        {"previewArea", {210, 5, 281, 391}},
        {"wdgt_previewTool", {210, 396, 281, 25}},
        {"upperBtn", {9, 4, 16, 16}},
        {"downBtn", {30, 4, 16, 16}},
        {"pb_ocr", {70, 4, 29, 16}},
        {"delete_current_page_btn", {128, 4, 20, 16}},
        {"turnRightBtn", {149, 4, 20, 16}},
        {"turnLeftBtn", {170, 4, 20, 16}},
        {"pb_viewDetail", {215, 4, 16, 16}},
        {"pb_changeBGAll", {238, 4, 20, 16}},
        {"pb_ElimBorder", {261, 4, 20, 16}},
        {"cover_frame_center", {111, 150, 276, 161}},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.rect;
}

void TestClientForm::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // findChild searches the whole tree below the window by object name, so the rows need not say
    // which page a widget is on. The check after it stops the test before a null pointer is used.
    auto* w = m_window->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // Widgets inside layouts get their place from the layout once shown;
    // the absolute ones keep the form's geometry.
    QCOMPARE(w->geometry(), geometry);
}

// Naming the property in the row lets one test read captions, group titles, tool tips and the
// current combo box item. The English texts are also the keys of the translations: "Config " with
// its space and "mulitColorOut" stand in the catalogue test in the same spelling, so changing one
// here means changing the form and the catalogue together.
void TestClientForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");
    const struct { const char* name; const char* property; const char* text; } rows[] = {
        {"MainWindow", "windowTitle", "scanner"},
        {"lbl_mainFrameName", "text", "telmor Scaner"},
        {"lbl_configure", "text", "Config "},
        {"lbl_scanSource", "text", "Scan Source"},
        {"lbl_saveType", "text", "Type"},
        {"lbl_colorFormat", "text", "Scan Mode"},
        {"lbl_resolution", "text", "Scan Resolution"},
        {"lbl_quality", "text", "Quality"},
        {"label_3", "text", "mulitColorOut"},
        {"ckb_colorOut", "text", "color"},
        {"ckb_grayOut", "text", "gray"},
        {"ckb_monoOut", "text", "mono"},
        {"pb_scan", "text", "Scan"},
        {"pb_advancedSettings", "text", "Customize"},
        {"pb_mainCancel", "text", "Cancel"},
        {"lbl_as_Name", "text", "telmor Scaner"},
        {"gpx_as_paperSettings", "title", "parpersize"},
        {"lbl_paperWidth", "text", "Width "},
        {"lbl_paperHeight", "text", "Height"},
        {"lbl_paperUnit", "text", "Unit"},
        {"cbx_paperUnit", "currentText", "mm"},
        {"gpx_bgFade", "title", "advance function"},
        {"ckb_useAutoRote", "text", "use AutoRote"},
        {"ckb_useMedianBlur", "text", "use MedianBlur"},
        {"lbl_saveFileName", "text", "File Name"},
        {"lbl_saveFilePath", "text", "File Path"},
        {"btn_selectSaveFilePath", "text", "Browse"},
        {"btn_asDefault", "text", "Default"},
        {"btn_asConfirm", "text", "Confirm"},
        {"btn_asCancel", "text", "Cancel"},
        {"changeBgColor_label", "text", "change bg color"},
        {"ElimBorder_label", "text", "auto cut"},
        {"jiupian_label", "text", "autoDeskw"},
        {"changeBgColorCheck", "text", ""},
        {"ckb_ElimBorder", "text", ""},
        {"jiupianCheckBox", "text", ""},
        {"label_21", "text", "jiupian"},
        {"label_18", "text", "lightness"},
        {"label_19", "text", "constract"},
        {"label_20", "text", "gamma"},
        {"btn_widget_imageProcess_scan", "text", "scan"},
        {"btn_widget_imageprocess_save", "text", "Save"},
        {"btn_widget_imageprocess_saveAs", "text", "Save other"},
        {"btn_widget_imageprocess_cancel", "text", "Cancel"},
        {"upperBtn", "toolTip", "Up"},
        {"downBtn", "toolTip", "Down"},
        {"pb_ocr", "toolTip", "OCR"},
        {"delete_current_page_btn", "toolTip", "Delete"},
        {"turnRightBtn", "toolTip", "Turn Right"},
        {"turnLeftBtn", "toolTip", "Turn Left"},
        {"pb_viewDetail", "toolTip", "view big Pic"},
        {"pb_changeBGAll", "toolTip", "Change All Background Color To White"},
        {"pb_ElimBorder", "toolTip", "Auto Area Selection"},
        {"pb_ElimBorder", "text", ""},
        {"lbl_telmorLogo", "text", ""},
        {"cover_text_top", "text", ""},
        {"cover_text_center", "text", ""},
        {"cover_text_bottom", "text", ""},
        {"pb_coverLeft", "text", "PushButton"},
        {"pb_coverRight_2", "text", "PushButton"},
    };
    // Widget and property together make the row name, because pb_ElimBorder has one row for its
    // tool tip and another for its text.
    for (const auto& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1.%2").arg(r.name, r.property)))
            << QString::fromLatin1(r.name) << QByteArray(r.property) << QString::fromUtf8(r.text);
}

void TestClientForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);
    // findChild looks only at descendants, so the window itself has to be picked separately.
    QObject* o = name == QLatin1String("MainWindow") ? m_window.get() : m_window->findChild<QObject*>(name);
    QVERIFY2(o, qPrintable(name));
    QCOMPARE(o->property(property.constData()).toString(), text);
}

// All columns are double so that integer sliders and spin boxes share the rows with the decimal
// ones; the integers convert without loss.
void TestClientForm::ranges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    QTest::newRow("jiupianSlider") << "jiupianSlider" << -45.0 << 45.0 << 0.0;
    QTest::newRow("jiupianSpinBox") << "jiupianSpinBox" << -45.0 << 45.0 << 0.0;
    QTest::newRow("lightnessSlider") << "lightnessSlider" << -100.0 << 100.0 << 0.0;
    QTest::newRow("lightnessSpinBox") << "lightnessSpinBox" << -100.0 << 100.0 << 0.0;
    QTest::newRow("constractSlider") << "constractSlider" << -100.0 << 100.0 << 0.0;
    QTest::newRow("constractSpinBox") << "constractSpinBox" << -100.0 << 100.0 << 0.0;
    // The gamma slider counts in tenths of what the spin box shows: 1 to 50 on the slider is 0.1
    // to 5.0 in the box, and both start at their minimum.
    QTest::newRow("sldr_gamma") << "sldr_gamma" << 1.0 << 50.0 << 1.0;
    QTest::newRow("spx_gamma") << "spx_gamma" << 0.1 << 5.0 << 0.1;
    QTest::newRow("sdr_bgFade") << "sdr_bgFade" << 1.0 << 50.0 << 3.0;
    // Tied to the slider only after the slider took its value: stays at 1.
    QTest::newRow("spx_bgFade") << "spx_bgFade" << 1.0 << 5.0 << 1.0;
    // Qt's default range: the window sets the millimetre ranges at start.
    QTest::newRow("spx_paperWidth") << "spx_paperWidth" << 0.0 << 99.99 << 0.0;
    QTest::newRow("spx_paperHeight") << "spx_paperHeight" << 0.0 << 99.99 << 0.0;
    QTest::newRow("pgb_scanProgress") << "pgb_scanProgress" << 0.0 << 100.0 << 1.0;
}

void TestClientForm::ranges()
{
    QFETCH(QString, name);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QObject* o = m_window->findChild<QObject*>(name);
    QVERIFY2(o, qPrintable(name));
    // Sliders, spin boxes and the progress bar have no common class that offers these values, so
    // they are read as properties by name. QCOMPARE allows doubles a small relative difference,
    // but a 0.0 is matched only by zero.
    QCOMPARE(o->property("minimum").toDouble(), minimum);
    QCOMPARE(o->property("maximum").toDouble(), maximum);
    QCOMPARE(o->property("value").toDouble(), value);
}

// Checks settings the geometry rows do not cover: size limits, fonts, palettes, enabled states and
// style sheets. The window is not shown, so the values are those the form gave.
void TestClientForm::fixedSizes()
{
    const Ui_MainWindow& ui = m_window->ui;
    // Equal minimum and maximum fix the window at 500 x 540. The absolute positions in the form
    // and the pixel positions in the screenshot test rely on that size.
    QCOMPARE(m_window->minimumSize(), QSize(500, 540));
    QCOMPARE(m_window->maximumSize(), QSize(500, 540));
    // family() gives the family that was asked for, not the one found on the machine, so these
    // checks pass without the fonts installed.
    QCOMPARE(m_window->font().family(), QStringLiteral("SimHei"));
    QCOMPARE(ui.config_widget->font().family(), QStringLiteral("SimHei"));
    QCOMPARE(ui.lbl_mainFrameName->font().family(), QStringLiteral("WenQuanYi Zen Hei Sharp"));
    QVERIFY(ui.lbl_mainFrameName->font().bold());
    QCOMPARE(ui.lbl_as_Name->font().family(), QStringLiteral("Caladea"));
    QCOMPARE(ui.wgt_commonTitle->minimumSize(), QSize(500, 70));
    QCOMPARE(ui.cbx_scanners->minimumSize(), QSize(215, 18));
    QCOMPARE(ui.cbx_scanners->maximumSize(), QSize(215, 18));
    QCOMPARE(ui.lbl_telmorLogo->maximumSize(), QSize(50, 50));
    QCOMPARE(ui.lbl_telmorLogo->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // A palette holds separate colours for the active, inactive and disabled states. Checking two
    // of them besides the usual one guards against a colour that changes when the window loses
    // focus.
    QCOMPARE(ui.lbl_telmorLogo->palette().color(QPalette::Disabled, QPalette::Window), QColor(46, 38, 36));
    QCOMPARE(ui.lbl_telmorLogo->palette().color(QPalette::Inactive, QPalette::Base), QColor(46, 38, 36));
    // The form leaves these boxes empty; whoever uses the form has to add the items. The paper
    // unit box below is different and brings one item.
    for (QComboBox* c : {ui.cbx_configure, ui.cbx_scanSource, ui.cbx_saveType, ui.cbx_colorFormat,
                         ui.cbx_resolution, ui.cbx_quality}) {
        QCOMPARE(c->maximumSize(), QSize(196, 18));
        QCOMPARE(c->count(), 0);
    }
    QCOMPARE(ui.cbx_as_paperType->maximumSize(), QSize(127, 18));
    QCOMPARE(ui.cbx_as_paperType->baseSize(), QSize(70, 20));
    QCOMPARE(ui.cbx_paperUnit->maximumSize(), QSize(68, 18));
    QCOMPARE(ui.cbx_paperUnit->count(), 1);
    QCOMPARE(ui.lbl_paperUnit->maximumWidth(), 121);
    QCOMPARE(ui.widget_13->maximumHeight(), 67);
    // A maximum height of 0 means the widget takes up no height in its layout even though it is
    // not hidden.
    QCOMPARE(ui.widget_16->maximumHeight(), 0);
    QVERIFY(!ui.txt_saveFilePath->isEnabled());
    // The blur controls start disabled until the check box is clicked. The spin box is read-only
    // besides, so it takes no typing even when enabled and follows the slider; setValue from code
    // still works.
    QVERIFY(!ui.spx_bgFade->isEnabled());
    QVERIFY(ui.spx_bgFade->isReadOnly());
    QVERIFY(!ui.sdr_bgFade->isEnabled());
    QCOMPARE(ui.sdr_bgFade->pageStep(), 1);
    QCOMPARE(ui.spx_gamma->decimals(), 1);
    // One step of the box equals one tick of the gamma slider, and one decimal is just enough to
    // show it.
    QCOMPARE(ui.spx_gamma->singleStep(), 0.1);
    QCOMPARE(ui.spx_gamma->maximumSize(), QSize(41, 18));
    QCOMPARE(ui.constractSpinBox->maximumWidth(), 80);
    for (QWidget* w : {ui.jiupian_widget, ui.lightness_widget, ui.constract_widget, ui.gamma_widget})
        QCOMPARE(w->maximumHeight(), 40);
    for (QWidget* w : {ui.changeBgColorCheck, ui.ckb_ElimBorder, ui.jiupianCheckBox})
        QCOMPARE(w->maximumSize(), QSize(32, 20));
    for (QPushButton* b : {ui.upperBtn, ui.downBtn, ui.turnRightBtn, ui.turnLeftBtn, ui.delete_current_page_btn}) {
        QCOMPARE(b->maximumSize(), QSize(20, 18));
        // Without a focus policy, clicking these buttons leaves the keyboard focus where it was.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(ui.label_block_top->minimumHeight(), 28);
    QCOMPARE(ui.label_block_bottom->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(ui.cover_text_center->alignment(), Qt::AlignCenter);
    for (QPushButton* b : {ui.pb_coverLeft, ui.pb_coverRight_1, ui.pb_coverRight_2})
        QCOMPARE(b->maximumWidth(), 50);
    // The selector with the object name limits the rule to this one widget. A bare declaration
    // would also be inherited by the child widgets and paint their backgrounds.
    QCOMPARE(ui.widget_mainFrame->styleSheet(), QStringLiteral("#widget_mainFrame{background-color:white;}"));
    QCOMPARE(ui.wdgt_previewTool->styleSheet(), QStringLiteral("#wdgt_previewTool{background:rgb(240, 240, 240);}"));
    QCOMPARE(ui.cover_frame_center->styleSheet(),
             QStringLiteral("#cover_frame_center{background:white;border:1px solid black;}"));
    QVERIFY(ui.cover_widget->styleSheet().isEmpty());
    // Lets the scroll area resize its content widget to the visible area instead of keeping that
    // widget's own size.
    QVERIFY(ui.previewArea->widgetResizable());
}

// Checks which layout or parent holds which widget. A widget under the wrong parent could keep its
// coordinates and still appear on another page.
void TestClientForm::layoutsAndParents()
{
    const Ui_MainWindow& ui = m_window->ui;
    QCOMPARE(m_window->centralWidget(), ui.centralwidget);
    QCOMPARE(ui.verticalLayoutWidget->layout(), ui.vlyt_mainSettings);
    const QWidget* rows[] = {ui.config_widget, ui.ScanSource_widget, ui.saveType_widget,
                             ui.ScanMode_widget, ui.Resolution_widget, ui.Quality_widget};
    // itemAt counts in the order the items were added, which is top to bottom here, so this pins
    // the order of the six setting rows.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(ui.vlyt_mainSettings->itemAt(i)->widget(), rows[i]);
    QCOMPARE(ui.cbx_configure->parentWidget(), ui.config_widget);
    QCOMPARE(ui.vlyt_as_paperSettings->spacing(), 3);
    QCOMPARE(ui.vlyt_as_paperSettings->count(), 4);
    // The rows of this layout are layouts themselves, so the item is asked for its layout;
    // widget() would be null for it.
    QCOMPARE(ui.vlyt_as_paperSettings->itemAt(0)->layout(), ui.hlyt_as_paperType);
    QCOMPARE(ui.vlyt_as_paperSettings->itemAt(3)->layout(), ui.hlyt_paperUnit);
    QCOMPARE(ui.hlyt_as_paperType->contentsMargins().left(), 59);
    QCOMPARE(ui.hlyt_as_paperType->spacing(), 0);
    QCOMPARE(ui.hlyt_paperWidth->contentsMargins().right(), 11);
    QCOMPARE(ui.hlyt_as_bottomButtons->contentsMargins(), QMargins(11, 0, 8, 0));
    QCOMPARE(ui.hlyt_as_bottomButtons->itemAt(1)->widget(), ui.widget_15);
    QCOMPARE(ui.verticalLayout_3->spacing(), 0);
    QCOMPARE(ui.horizontalLayout_5->contentsMargins().left(), 12);
    QCOMPARE(ui.horizontalLayout_3->contentsMargins().left(), 14);
    QCOMPARE(ui.previewArea->widget(), ui.scrollAreaWidgetContents);
    QCOMPARE(ui.gridLayout_2->horizontalSpacing(), 6);
    QCOMPARE(ui.gridLayout_2->verticalSpacing(), 0);
    QCOMPARE(ui.gridLayout_2->itemAtPosition(5, 0)->widget(), ui.pgb_scanProgress);
    QCOMPARE(ui.gridLayout_2->itemAtPosition(4, 0)->widget(), ui.cover_text_bottom);
    // itemAtPosition gives null for an empty cell. Row 3 stays free between the centre and the
    // bottom text.
    QVERIFY(!ui.gridLayout_2->itemAtPosition(3, 0));
    QCOMPARE(ui.gridLayout_2->itemAtPosition(7, 0)->layout(), ui.gridLayout);
    QCOMPARE(ui.gridLayout->itemAtPosition(0, 3)->widget(), ui.pb_coverRight_2);
    QCOMPARE(ui.gridLayout->contentsMargins().top(), 0);
    QCOMPARE(ui.ckb_useMedianBlur->parentWidget(), ui.MedianBlur_widget);
    QCOMPARE(ui.gpx_bgFade->parentWidget(), ui.wgt_bgFade);
}

void TestClientForm::stackingOrderKeepsTheTitleStripAboveTheCover()
{
    const Ui_MainWindow& ui = m_window->ui;
    // Qt keeps child widgets in stacking order, the last one on top, so the list of children shows
    // what covers what. Children that are not widgets are left out.
    QList<QWidget*> order;
    for (QObject* child : ui.centralwidget->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            order << w;
    // The cover spans the window's whole height. Only because the title strip comes after it does
    // the strip stay visible and usable while the cover is up.
    const QList<QWidget*> expected = {ui.widget_imageProcess, ui.wgt_advancedSettings, ui.widget_mainFrame,
                                      ui.cover_widget, ui.wgt_commonTitle};
    QCOMPARE(order, expected);

    // childAt passes over hidden widgets, so the window is shown first. The point (300, 34) lies
    // inside the scanner box, which spans x 268 to 482 and y 26 to 43.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // With the cover shown, the scanner box still takes clicks.
    QCOMPARE(ui.centralwidget->childAt(300, 34), ui.cbx_scanners);
    // This point is to the left of the cover's centre frame, which starts at x 111, so the cover
    // itself is hit.
    QCOMPARE(ui.centralwidget->childAt(5, 200), ui.cover_widget);
    ui.cover_widget->hide();
    // With the cover gone the main page is hit, as it is the highest of the three pages that share
    // this place.
    QCOMPARE(ui.centralwidget->childAt(495, 150), ui.widget_mainFrame);
}

// retranslateUi writes all form texts again, including those changed while running: the unit item
// goes from "cm" back to "mm" and the cover text becomes empty. Code that calls it has to set its
// own texts again afterwards.
void TestClientForm::retranslateClearsAndRefills()
{
    Ui_MainWindow& ui = m_window->ui;
    ui.cbx_paperUnit->setItemText(0, QStringLiteral("cm"));
    ui.cover_text_center->setText(QStringLiteral("scanning..."));
    ui.retranslateUi(m_window.get());
    QCOMPARE(ui.cbx_paperUnit->itemText(0), QStringLiteral("mm"));
    QVERIFY(ui.cover_text_center->text().isEmpty());
}

void TestClientForm::sliderAndSpinBoxMoveTogether_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("spinBox");
    QTest::addColumn<int>("value");
    QTest::newRow("lightness") << "lightnessSlider" << "lightnessSpinBox" << -37;
    QTest::newRow("constract") << "constractSlider" << "constractSpinBox" << 88;
    QTest::newRow("jiupian") << "jiupianSlider" << "jiupianSpinBox" << 12;
    // 5 is the upper end of this spin box, so it is the largest value slider and box can both
    // hold. The controls are disabled in a fresh form, which does not stop setValue.
    QTest::newRow("bgFade") << "sdr_bgFade" << "spx_bgFade" << 5;
}

void TestClientForm::sliderAndSpinBoxMoveTogether()
{
    QFETCH(QString, slider);
    QFETCH(QString, spinBox);
    QFETCH(int, value);
    auto* s = m_window->findChild<QSlider*>(slider);
    auto* b = m_window->findChild<QSpinBox*>(spinBox);
    // Watches the slider alone, to count how often it reports a change for a single setValue.
    QSignalSpy sliderSpy(s, &QSlider::valueChanged);
    // For the lightness row the slider goes to -37 and sets the box to -37. The box then reports
    // back the same number, and the slider emits nothing for a value it already has.
    s->setValue(value);
    QCOMPARE(b->value(), value);
    // No loop: the echo from the spin box carries an equal value.
    QCOMPARE(sliderSpy.count(), 1);
    // The other direction: in the same row the box goes to -38 and must take the slider with it.
    b->setValue(value - 1);
    QCOMPARE(s->value(), value - 1);
}

// Checks by click and unchecks by setChecked, so the connection has to follow the state of the box
// and not only the user's clicks. Automatic deskew and the manual angle exclude each other here.
void TestClientForm::deskewCheckDisablesFineAngle()
{
    Ui_MainWindow& ui = m_window->ui;
    ui.jiupianCheckBox->click();
    QVERIFY(ui.jiupianCheckBox->isChecked());
    QVERIFY(!ui.jiupianSlider->isEnabled());
    QVERIFY(!ui.jiupianSpinBox->isEnabled());
    ui.jiupianCheckBox->setChecked(false);
    QVERIFY(ui.jiupianSlider->isEnabled());
    QVERIFY(ui.jiupianSpinBox->isEnabled());
}

// setChecked changes the state without emitting clicked, and the blur controls react to clicked
// alone. Code that restores a stored setting with setChecked therefore has to enable or disable
// the slider and the box itself.
void TestClientForm::medianBlurFollowsClicksOnly()
{
    Ui_MainWindow& ui = m_window->ui;
    m_window->show();
    // The advanced page lies below the main page and the cover in stacking order, so it is brought
    // to the front.
    ui.wgt_advancedSettings->raise();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    ui.ckb_useMedianBlur->setChecked(true);
    QVERIFY(!ui.sdr_bgFade->isEnabled());
    // Back to unchecked, so that the click that follows checks the box and enables the controls;
    // otherwise that click would turn it off.
    ui.ckb_useMedianBlur->setChecked(false);
    ui.ckb_useMedianBlur->click();
    QVERIFY(ui.sdr_bgFade->isEnabled());
    QVERIFY(ui.spx_bgFade->isEnabled());
    ui.ckb_useMedianBlur->click();
    QVERIFY(!ui.sdr_bgFade->isEnabled());
    QVERIFY(!ui.spx_bgFade->isEnabled());
}

void TestClientForm::pageButtonsSwitchPages()
{
    Ui_MainWindow& ui = m_window->ui;
    // isVisible is true only when the window is shown as well, so the checks that use it need this
    // call.
    m_window->show();
    ui.pb_advancedSettings->click();
    QVERIFY(ui.widget_mainFrame->isHidden());
    QVERIFY(ui.wgt_advancedSettings->isVisible());
    ui.btn_asCancel->click();
    QVERIFY(ui.wgt_advancedSettings->isHidden());
    QVERIFY(ui.widget_mainFrame->isVisible());
    // Hidden by hand so that the next click has to bring the main page back; it is already visible
    // at this point and the check would pass without any effect of the button.
    ui.widget_mainFrame->hide();
    ui.btn_widget_imageprocess_cancel->click();
    QVERIFY(ui.widget_mainFrame->isVisible());
    QVERIFY(ui.widget_imageProcess->isHidden());
    QVERIFY(ui.wgt_advancedSettings->isHidden());
}

// Slots of one signal run in the order they were connected. The form's own connections must come
// before those by name, so that a window's slot finds the page already switched; the flag set in
// the advanced settings slot records this.
void TestClientForm::slotsConnectByNameAfterFormConnections()
{
    Ui_MainWindow& ui = m_window->ui;
    ui.pb_scan->click();
    ui.spx_paperWidth->setValue(12.5);
    // The first item added to an empty combo box moves the current index from -1 to 0, which emits
    // the signal without a selection by the user.
    ui.cbx_scanSource->addItem(QStringLiteral("Flatbed"));
    ui.pb_changeBGAll->click();
    // setChecked is enough here, because stateChanged follows the state and not the click.
    ui.jiupianCheckBox->setChecked(true);
    ui.pb_advancedSettings->click();
    // Comparing the whole list shows that each slot ran once and in order; a widget connected
    // twice would add a second entry.
    QCOMPARE(m_window->calls, QStringList({"pb_scan", "spx_paperWidth", "cbx_scanSource", "pb_changeBGAll",
                                           "jiupianCheckBox", "pb_advancedSettings"}));
    // The form's own connection of the same signal ran first.
    QVERIFY(m_window->mainFrameHiddenWhenAdvancedSlotRan);
}

// Builds the form once per language, brings it into four states and saves a picture of each. A few
// pixels are compared with fixed colours, at places where no text is drawn, so that the checks do
// not depend on the language.
void TestClientForm::screenshotsInEnglishAndChinese()
{
    // The program's font and style sheet: the screenshots show the form as users see it.
    QVERIFY(ApplyAppFont());
    qApp->setStyleSheet(ScannerAppStyleSheet());
    QVERIFY(!qApp->styleSheet().isEmpty());
    const struct { const char* language; bool chinese; } languages[] = {{"en", false}, {"zh_CN", true}};
    for (const auto& lang : languages) {
        // Declared before the window, so they are destroyed after it, and in English they stay
        // empty and are not installed.
        QTranslator own;
        QTranslator qt;
        if (lang.chinese) {
            QVERIFY(own.load(QStringLiteral(":/setting/telmor_ui.qm")));
            QVERIFY(qt.load(QStringLiteral(":/setting/qt_zh_CN.qm")));
            // Installed before the window is constructed, because setupUi fetches the texts at
            // that moment.
            QCoreApplication::installTranslator(&own);
            QCoreApplication::installTranslator(&qt);
        }
        FormWindow window;
        Ui_MainWindow& ui = window.ui;
        // The start state the window sets up: main page shown, the rest hidden.
        ui.wgt_advancedSettings->hide();
        ui.widget_imageProcess->hide();
        ui.cover_widget->hide();
        ui.lbl_telmorLogo->setPixmap(QPixmap(QStringLiteral(":/new/resource/telmor_logo.png")));
        // Replaces the form's limit of 50 x 50, which would cut off the wide logo.
        ui.lbl_telmorLogo->setFixedSize(128, 50);
        ui.cbx_scanners->addItem(QStringLiteral("Telmor KR7750"));
        // The policy box and the preview canvas where the window puts them.
        auto* policies = new VexaCombobox(ui.config_widget);
        // Takes the exact place of the form's own box, which is hidden next. The new box is owned
        // by its parent widget and goes away with the window.
        policies->setGeometry(ui.cbx_configure->geometry());
        ui.cbx_configure->hide();
        const char* fixed[] = {"Picture", "Document", "add policy", "Last configuration (default)"};
        for (int i = 0; i < 4; ++i)
            policies->policy_insertItem(i, QCoreApplication::translate("QObject", fixed[i]));
        // Selects the fourth entry, "Last configuration (default)".
        policies->setCurrentIndex(3);
        auto* canvas = new BgWidget(ui.widget_mainFrame);
        // Coordinates are relative to the main page, which starts at y 70, so the canvas begins at
        // (220, 90) in the window and its last column is 220 + 270 = 490.
        canvas->setGeometry(220, 20, 271, 390);
        const QStringList combos = {"Flatbed", "JPG", "Color", "300 dpi", "100%"};
        const QList<QComboBox*> boxes = {ui.cbx_scanSource, ui.cbx_saveType, ui.cbx_colorFormat,
                                         ui.cbx_resolution, ui.cbx_quality};
        // Texts and boxes are paired by position, so both lists need the same order and length. A
        // text without a translation comes back unchanged.
        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->addItem(QCoreApplication::translate("QObject", qPrintable(combos[i])));
        ui.ckb_colorOut->setChecked(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), lang.chinese ? QStringLiteral("扫描仪") : QStringLiteral("scanner"));
        QCOMPARE(ui.pb_scan->text(), lang.chinese ? QStringLiteral("扫描") : QStringLiteral("Scan"));
        // Expected in English in both rounds: the catalogue has no entry for this tool tip.
        QCOMPARE(ui.pb_viewDetail->toolTip(), QStringLiteral("view big Pic"));

        const QString dir = QStringLiteral(VEXA_SCREENSHOT_DIR "/");
        // grab renders the widget itself, so other windows on the screen do not get into the
        // picture.
        const QImage main = window.grab().toImage();
        QCOMPARE(main.size(), QSize(500, 540));
        QVERIFY(main.save(dir + QStringLiteral("form-main-%1.png").arg(lang.language)));
        // Between the logo, which ends at x 143 after its resize, and the scanner box, which
        // starts at x 268.
        QCOMPARE(pixel(main, 200, 5), QColor(46, 38, 36));   // title strip
        // To the right of the canvas, whose last column is x 490, so only the page's own
        // background is there.
        QCOMPARE(pixel(main, 495, 150), QColor(Qt::white));  // main page
        QCOMPARE(pixel(main, 220 + 270, 90 + 100), QColor(219, 220, 220));  // the canvas's border

        // The pages are switched directly and not through the buttons, which have their own test.
        ui.widget_mainFrame->hide();
        ui.wgt_advancedSettings->show();
        const QImage advanced = window.grab().toImage();
        QVERIFY(advanced.save(dir + QStringLiteral("form-advanced-%1.png").arg(lang.language)));
        // y 480 is 410 within the page, in the gap between the file settings, which end at 391,
        // and the button row, which starts at 420.
        QCOMPARE(pixel(advanced, 250, 480), QColor(Qt::white));

        ui.wgt_advancedSettings->hide();
        ui.widget_imageProcess->show();
        const QImage review = window.grab().toImage();
        QVERIFY(review.save(dir + QStringLiteral("form-imageprocess-%1.png").arg(lang.language)));
        // y 520 is 450 within the page. x 100 lies between the scan button, which ends at 94, and
        // the button row, which starts at 210.
        QCOMPARE(pixel(review, 100, 520), QColor(Qt::white));
        // The sum is the page's top, the tool bar's place in the page and 12 rows down into the
        // bar, which is 25 high.
        QCOMPARE(pixel(review, 450, 70 + 396 + 12), QColor(240, 240, 240));  // tool bar

        ui.widget_imageProcess->hide();
        ui.widget_mainFrame->show();
        // Leaves the second right button as the only one on the cover, where it serves as the
        // cancel button.
        ui.pb_coverLeft->hide();
        ui.pb_coverBlock->hide();
        ui.pb_coverRight_1->hide();
        ui.pb_coverRight_2->setText(QCoreApplication::translate("MainWindow", "cancel"));
        ui.cover_text_center->setText(QCoreApplication::translate("MainWindow", "scanning..."));
        // The progress bar replaces %p with the percentage. With the range 0 to 100 and the value
        // 37 this reads "page 1:37%" in English and "第1页:37%" in Chinese, where the number stands
        // between the two translated parts.
        ui.pgb_scanProgress->setFormat(QCoreApplication::translate("MainWindow", "page ") + QStringLiteral("1") +
                                       QCoreApplication::translate("MainWindow", ":") + QStringLiteral("%p%"));
        ui.pgb_scanProgress->setValue(37);
        ui.cover_widget->show();
        const QImage cover = window.grab().toImage();
        QVERIFY(cover.save(dir + QStringLiteral("form-cover-%1.png").arg(lang.language)));
        // The title strip must keep its dark colour with the cover shown, which confirms the
        // stacking order in the drawn picture.
        QCOMPARE(pixel(cover, 200, 5), QColor(46, 38, 36));
        // The frame is at (111, 150) in the cover, and the cover starts at y -1, hence 149. Five
        // pixels to the right is past the frame's 1-pixel black border.
        QCOMPARE(pixel(cover, 111 + 5, 149 + 150), QColor(Qt::white));  // the box of the cover

        // Taken out at the end of each round, so that no translation stays active for later
        // windows.
        QCoreApplication::removeTranslator(&own);
        QCoreApplication::removeTranslator(&qt);
    }
    // The style sheet belongs to the whole application and would otherwise stay in force for
    // windows built after this test.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestClientForm)
#include "TestClientForm.moc"
