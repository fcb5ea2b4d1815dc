// Every text the scanner window shows fits the widget that shows it, in
// English and in Chinese, with the program's font and style sheet: the main
// page for each scanner (every entry of every list), the advanced page, the
// scanning box, the keep-scanning box and the image-process page.

#include "windowfixture.h"

#include "ui_mainwindow.h"
#include "vexacombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTranslator>

#include <algorithm>

using namespace windowtest;

namespace {

constexpr int kJobTimeout = 120000;

// The width a text needs in the widget's font; a mnemonic marker draws nothing.
int Needs(const QWidget *w, QString text)
{
    text.remove(QRegularExpression("&(?!&)"));
    return w->fontMetrics().horizontalAdvance(text);
}

// "object: text (needs N px, has M px)" for every shown text of the window
// that is wider than the room its widget gives it.
QStringList Clipped(QWidget *window, const QString &state)
{
    QStringList clipped;
    const auto check = [&](const QWidget *w, const QString &text, int room) {
        const int need = Needs(w, text);
        if (!text.isEmpty() && need > room)
            clipped << QStringLiteral("%1: \"%2\" needs %3 px, has %4 px (%5)")
                           .arg(w->objectName(), text).arg(need).arg(room).arg(state);
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        QStyle *style = w->style();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (!label->wordWrap() && label->pixmap().isNull())
                check(label, label->text(), label->contentsRect().width() - 2 * label->margin());
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(box);
            opt.text = box->text();
            check(box, box->text(), style->subElementRect(QStyle::SE_CheckBoxContents, &opt, box).width());
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            check(button, button->text(), style->subElementRect(QStyle::SE_PushButtonContents, &opt, button).width());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            opt.currentText = combo->currentText();
            const int room = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
            // Any entry may be the one shown.
            for (int i = 0; i < combo->count(); ++i)
                check(combo, combo->itemText(i), room);
        }
    }
    return clipped;
}

}  // namespace

class TestScanWindowTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY2(ApplyAppFont(), "the program's embedded font did not load");
    }

    void everyTextFits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("styleFirst");
        // scanner-app applies its style sheet once the window is shown; the
        // other window tests apply it before they make the window, which
        // leaves some widgets another font.
        QTest::newRow("English") << QStringLiteral("en") << false;
        QTest::newRow("Chinese") << QStringLiteral("zh_CN") << false;
        QTest::newRow("English, style sheet first") << QStringLiteral("en") << true;
        QTest::newRow("Chinese, style sheet first") << QStringLiteral("zh_CN") << true;
    }

    void everyTextFits()
    {
        QFETCH(QString, language);
        QFETCH(bool, styleFirst);
        QTranslator catalogue;
        if (language != QLatin1String("en")) {
            QVERIFY(catalogue.load(QStringLiteral(":/setting/telmor_ui.qm")));
            QApplication::installTranslator(&catalogue);
        }
        ScanTree tree(ThreeScanners("page sheet.ppm\npage sheet.ppm\n"));
        QVERIFY(tree.ok());
        BoxAnswerer boxes;
        qApp->setStyleSheet(styleFirst ? ScannerAppStyleSheet() : QString());
        MainWindow window;
        window.show();
        if (!styleFirst)
            qApp->setStyleSheet(ScannerAppStyleSheet());
        Ui::MainWindow *ui = window.form();
        QVERIFY(QTest::qWaitFor([&] { return ui->cbx_scanners->count() == 3 && ui->cover_widget->isHidden(); }, 20000));
        const QString shot = QStringLiteral("texts-%1-").arg(language + (styleFirst ? "-style-first" : ""));

        QStringList clipped = Clipped(&window, QStringLiteral("main page at start"));
        for (int scanner = 2; scanner >= 0; --scanner) {
            ui->cbx_scanners->setCurrentIndex(scanner);
            QVERIFY(QTest::qWaitFor([&] { return window.policyCombo()->count() == 4; }, 5000));
            window.policyCombo()->setCurrentIndex(3);
            clipped << Clipped(&window, QStringLiteral("main page, scanner %1").arg(scanner));
        }
        Screenshot(&window, shot + "main-page");
        // "add policy": the Scan button turns into Save.
        window.policyCombo()->setCurrentIndex(2);
        QCOMPARE(ui->pb_scan->text(), language == QLatin1String("en") ? QStringLiteral("Save") : QStringLiteral("保存"));
        clipped << Clipped(&window, QStringLiteral("policy being added"));
        window.policyCombo()->setCurrentIndex(3);

        ui->pb_advancedSettings->click();
        QVERIFY(ui->wgt_advancedSettings->isVisible());
        clipped << Clipped(&window, QStringLiteral("advanced page"));
        Screenshot(&window, shot + "advanced-page");
        ui->btn_asCancel->click();

        // A PDF feeder job of two pages: the scanning box, then the keep-scanning box.
        ui->cbx_scanners->setCurrentIndex(1);
        ui->cbx_scanSource->setCurrentIndex(1);
        ui->cbx_saveType->setCurrentIndex(4);
        ui->pb_scan->click();
        QVERIFY(ui->pgb_scanProgress->isVisible());
        clipped << Clipped(&window, QStringLiteral("scanning box"));
        Screenshot(&window, shot + "scanning-box");

        QVERIFY(QTest::qWaitFor([&] { return ui->pb_coverLeft->isVisible(); }, kJobTimeout));
        clipped << Clipped(&window, QStringLiteral("keep-scanning box"));
        Screenshot(&window, shot + "keep-scanning-box");

        ui->pb_coverRight_2->click();
        QVERIFY(QTest::qWaitFor([&] { return ui->widget_imageProcess->isVisible(); }, kJobTimeout));
        clipped << Clipped(&window, QStringLiteral("image-process page"));
        Screenshot(&window, shot + "image-process-page");
        // The box a long save shows.
        window.genDealingDialog();
        ui->cover_widget->show();
        clipped << Clipped(&window, QStringLiteral("dealing box"));
        emit window.sigHideDealingDialog();

        QVERIFY2(boxes.seen().isEmpty(), qPrintable(boxes.describe()));
        // Each clipped text once, with the first state that showed it.
        QStringList once;
        for (const QString &text : clipped)
            if (std::none_of(once.cbegin(), once.cend(),
                             [&](const QString &seen) { return seen.section(" (", 0, 0) == text.section(" (", 0, 0); }))
                once << text;
        clipped = once;
        for (const QString &text : clipped)
            qWarning().noquote() << "clipped:" << text;
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.value(0)));
        QApplication::removeTranslator(&catalogue);
    }
};

QTEST_MAIN(TestScanWindowTexts)
#include "TestScanWindowTexts.moc"
