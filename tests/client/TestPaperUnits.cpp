// The paper table and the length conversion, in the "C" locale and under a
// comma-decimal locale, with hostile inputs.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "apputils.h"

using vexa::vexa_paper_unit;

// Runs one table of conversions twice, first in the locale in force at the start and then under
// one with a decimal comma, and expects the same text both times. The rows come from
// conversions_data() and are checked by conversions(); the German test borrows both and changes
// the locale around them. The locale belongs to the whole process, so it goes back to "C" after
// the converted row and once more at the end. Two further tests pin the head of the paper table
// and the one-direction functions.
class TestPaperUnits : public QObject
{
    Q_OBJECT

private slots:
    void paperTableStartsWithA4B5AndTheCustomSize();
    void conversions_data();
    void conversions();
    void conversionsUnderGermanLocale_data() { conversions_data(); }
    void conversionsUnderGermanLocale();
    void directionFunctionsMatchTheTable();
    void cleanupTestCase();

private:
    bool switchToGermanLocale();
    QTemporaryDir m_localeDir;
    bool m_germanTried = false;
    bool m_germanReady = false;
};

void TestPaperUnits::paperTableStartsWithA4B5AndTheCustomSize()
{
    QCOMPARE(def_vexa_papers[0], std::make_pair(210, 297));
    QCOMPARE(def_vexa_papers[1], std::make_pair(176, 250));
    // The custom size is 1 mm narrower than A4, so the two entries still differ as pairs.
    QCOMPARE(def_vexa_papers[2], std::make_pair(209, 297));
}

void TestPaperUnits::conversions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("expected");
    const int mm = vexa::vexa_unit_mm, cm = vexa::vexa_unit_cm, inch = vexa::vexa_unit_inch;
    // Results in mm are cut, and so is inch to cm: 8.5 x 2.54 = 21.59 gives 21. The other
    // directions round, to two decimals for cm and three for inch: 210 / 25.4 = 8.2677 gives
    // 8.268. In the comma row reading stops at the comma, so 8 x 25.4 = 203.2 gives 203; a reader
    // that followed the German locale would give 210.
    const struct { const char* name; const char* text; int from; int to; const char* expected; } rows[] = {
        {"210 mm in cm", "210", mm, cm, "21.00"},
        {"210 mm in inch", "210", mm, inch, "8.268"},
        {"297 mm in inch", "297", mm, inch, "11.693"},
        {"8.27 inch in mm", "8.27", inch, mm, "210"},
        {"21.59 cm in mm", "21.59", cm, mm, "215"},
        {"8.5 inch in cm, cut", "8.5", inch, cm, "21"},
        {"25 cm in inch", "25", cm, inch, "9.843"},
        {"no leading number", "abc", cm, mm, "0"},
        {"same unit untouched", "12abc", mm, mm, "12abc"},
        {"unknown unit", "210", mm, 7, ""},
        {"mm inch mm loses up to 1 mm", "8.307", inch, mm, "210"},
        {"leading blanks and sign", " +5", cm, mm, "50"},
        {"point first", ".5", cm, mm, "5"},
        {"negative", "-2.5", cm, mm, "-25"},
        {"trailing text", "21.0cm", cm, mm, "210"},
        {"comma is not a decimal point", "8,27", inch, mm, "203"},
        {"nan", "nan", cm, mm, "0"},
        {"inf", "inf", mm, cm, "0.00"},
        {"negative infinity", "-infinity", mm, inch, "0.000"},
        {"hexadecimal", "0x1A", cm, mm, "0"},
        {"beyond a double", "1e400", cm, mm, "0"},
        {"huge value clamped before the cut", "1e300", cm, mm, "2147483647"},
        {"huge negative value clamped", "-1e300", inch, mm, "-2147483648"},
        {"too long for the buffer", "1e300", mm, cm, ""},
        {"exponent", "2.1e2", mm, cm, "21.00"},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QByteArray(r.text) << r.from << r.to << QByteArray(r.expected);
}

void TestPaperUnits::conversions()
{
    QFETCH(QByteArray, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, expected);
    const std::string result =
        unit_convert(text.toStdString(), vexa_paper_unit(from), vexa_paper_unit(to));
    QCOMPARE(QByteArray::fromStdString(result), expected);
}

bool TestPaperUnits::switchToGermanLocale()
{
    // The German test calls this once per row, so the first outcome is kept and localedef runs at
    // most once.
    if (!m_germanTried) {
        m_germanTried = true;
        // The machine may have no de_DE locale: build one privately.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && m_localeDir.isValid()) {
            // The last path element must be the locale's name, because setlocale looks for that
            // name below LOCPATH.
            const QString target = m_localeDir.filePath(QStringLiteral("de_DE.UTF-8"));
            QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), target});
            qputenv("LOCPATH", QFile::encodeName(m_localeDir.path()));
        }
        m_germanReady = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // Switched on again at each call, since the previous row ended by going back to "C".
    return m_germanReady && std::setlocale(LC_ALL, "de_DE.UTF-8");
}

void TestPaperUnits::conversionsUnderGermanLocale()
{
    if (!switchToGermanLocale())
        QSKIP("no de_DE.UTF-8 locale and localedef could not make one");
    // Shows that the switch took effect; without it the rows could pass with a decimal point still
    // in force.
    QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
    // A failed comparison in there returns from conversions() only, so the reset below still runs.
    conversions();
    std::setlocale(LC_ALL, "C");
}

void TestPaperUnits::directionFunctionsMatchTheTable()
{
    QCOMPARE(_mm_to_cm("210"), std::string("21.00"));
    QCOMPARE(_mm_to_inch("210"), std::string("8.268"));
    QCOMPARE(_cm_to_mm("21.59"), std::string("215"));
    QCOMPARE(_cm_to_inch("21.59"), std::string("8.500"));
    QCOMPARE(_inch_to_mm("8.27"), std::string("210"));
    QCOMPARE(_inch_to_cm("8.5"), std::string("21"));
}

void TestPaperUnits::cleanupTestCase()
{
    // Needed when the decimal point check fails, which returns before that test's own reset.
    std::setlocale(LC_ALL, "C");
}

QTEST_GUILESS_MAIN(TestPaperUnits)
#include "TestPaperUnits.moc"
