// The built catalogues: the program's own Chinese texts by context, the
// texts left in English on purpose, and Qt's standard buttons in Chinese.

#include "boxanswerer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

// The data-driven tests ask m_own directly, without installing it in the application. Only the
// message box test installs translators, because there Qt itself does the lookups.
class TestClientCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void translated_data();
    void translated();
    void leftInEnglish_data();
    void leftInEnglish();
    void messageBoxButtonsReadInChinese();

private:
    QTranslator m_own;
};

// A failure here makes QtTest skip all the test functions, so the others can rely on m_own being
// loaded.
void TestClientCatalogue::initTestCase()
{
    QVERIFY(m_own.load(QStringLiteral(":/setting/telmor_ui.qm")));
    QCOMPARE(m_own.language(), QStringLiteral("zh_CN"));
}

// Lookup needs the exact context and source text, so the rows keep trailing spaces and spellings
// as they are: "Config " and "page " would not be found without the space, and "scan" and "Scan"
// are two entries with different texts.
void TestClientCatalogue::translated_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("chinese");
    const struct { const char* context; const char* source; const char* chinese; } rows[] = {
        {"MainWindow", "scanner", "扫描仪"},
        {"MainWindow", "Config ", "配置"},
        {"MainWindow", "Scan Source", "纸张来源"},
        {"MainWindow", "Quality", "文件压缩比"},
        {"MainWindow", "mulitColorOut", "多流输出"},
        {"MainWindow", "Customize", "高级设置"},
        {"MainWindow", "mm", "单位"},
        {"MainWindow", "gamma", "Gamma调整"},
        {"MainWindow", "scan", "新增扫描"},
        {"MainWindow", "Scan", "扫描"},
        {"MainWindow", "Save other", "另存为"},
        {"MainWindow", "OCR", "Ocr提取(dpi小于150时不可用)"},
        {"MainWindow", "Auto Area Selection", "批量裁剪"},
        {"MainWindow", "ERROR", "错误"},
        {"MainWindow", "Device busy", "设备忙"},
        {"MainWindow", "feeder is out", "adf无纸"},
        {"MainWindow", "sane_start err:Error during device I/O", "通讯中断"},
        {"MainWindow", "unknown error", "未知错误"},
        {"MainWindow", "page ", "第"},
        {"MainWindow", ":", "页:"},
        {"MainWindow", "Scan finished,is continue scan?", "已完成扫描,是否还要继续扫描？"},
        {"MainWindow", "too long to save policy name,max lenght is 10", "策略名过长，无法添加，最大支持10个字符"},
        {"MainWindow", "scanner list was changed could not find a scanner with name：", "扫描仪列表改变，找不到打印机『"},
        {"MainWindow", "please try again later", "扫描仪未添加，请添加扫描仪后再次启动扫描应用"},
        {"MainWindow", "path cant reach,reset save path", "图片存储路径无写入权限,设置为默认路径"},
        {"MainWindow", "save unFinished", "保存未完成"},
        {"MainWindow", "confirm_operation", "是否继续？"},
        {"QObject", "Color", "彩色"},
        {"QObject", "ADF", "自动进纸器"},
        {"QObject", "Last configuration (default)", "最后使用(默认)"},
        {"QObject", "Custom", "自定义"},
        {"AddFunctionDialog", "Dialog", "裁剪"},
        {"AddFunctionDialog", "Save", "保存"},
        {"BgWidget", "preview", "预览"},
        {"ImgDetailWidget", "scanner", "扫描仪"},
    };
    // The row name joins context and source, for example "MainWindow/scanner", so that a failure
    // names the entry. Source and translation are read as UTF-8 because both columns hold
    // characters outside Latin-1, such as the full-width colon.
    for (const auto& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(r.context, r.source)))
            << QString::fromLatin1(r.context) << QString::fromUtf8(r.source) << QString::fromUtf8(r.chinese);
}

void TestClientCatalogue::translated()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, chinese);
    // QTranslator::translate gives an empty string for an entry it does not have, so a text lost
    // from the catalogue fails here and does not pass as English.
    QCOMPARE(m_own.translate(context.toLatin1().constData(), source.toUtf8().constData()), chinese);
}

void TestClientCatalogue::leftInEnglish_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::newRow("tool tip of the detail button") << "MainWindow" << "view big Pic";
    QTest::newRow("preview needs the flatbed") << "MainWindow" << "Supports Scanpreview only in Flatbed mode";
    QTest::newRow("question before quitting") << "MainWindow" << "save before quit?";
    QTest::newRow("cover buttons of the form") << "MainWindow" << "PushButton";
    QTest::newRow("paper A4") << "QObject" << "A4";
    QTest::newRow("unit inch") << "QObject" << "inch";
    // The source text of one context is not translated in another.
    QTest::newRow("Customize outside the form") << "QObject" << "Customize";
}

// Asks the translator itself. QCoreApplication::translate would hand back the source text for a
// missing entry, and the test could not tell that from an entry that repeats the English.
void TestClientCatalogue::leftInEnglish()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QVERIFY(m_own.translate(context.toLatin1().constData(), source.toUtf8().constData()).isEmpty());
}

// Two catalogues work together in one box: title and text come from the program's own, the
// standard buttons from Qt's. Both are installed before a box is built, because the texts are
// looked up at that time.
void TestClientCatalogue::messageBoxButtonsReadInChinese()
{
    QTranslator qt;
    QVERIFY(qt.load(QStringLiteral(":/setting/qt_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_own);
    QCoreApplication::installTranslator(&qt);
    // The answer is set up before the call, since QMessageBox::warning blocks in its own event
    // loop until the box is closed.
    testsupport::BoxAnswerer boxes;
    boxes.answer(QMessageBox::Ok);
    QCOMPARE(QMessageBox::warning(nullptr, QCoreApplication::translate("MainWindow", "ERROR"),
                                  QCoreApplication::translate("MainWindow", "Device busy"), QMessageBox::Ok),
             QMessageBox::Ok);
    // Checked before first() is called, which needs a list that is not empty.
    QCOMPARE(boxes.seen().size(), 1);
    const testsupport::SeenBox& seen = boxes.seen().first();
    QCOMPARE(QStringList({seen.title, seen.text}) + seen.buttons, QStringList({"错误", "设备忙", "确定"}));

    // This box is not shown: its buttons exist and have their texts as soon as it is constructed.
    // The "&" marks the shortcut letter.
    QMessageBox question(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(question.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    QCoreApplication::removeTranslator(&qt);
    QCoreApplication::removeTranslator(&m_own);
    // A new box is built after both translators are removed, which shows that the Chinese came
    // from them and not from the system's language.
    QMessageBox english(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok);
    QCOMPARE(english.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
}

QTEST_MAIN(TestClientCatalogue)
#include "TestClientCatalogue.moc"
