/*
 * Builds argument lists for ImageMagick's `convert` that render test pages, runs them in parallel,
 * and measures the tilt of a finished page. The page functions start no process themselves: they
 * return lists that a caller collects and hands to RunAll. Since Tilted reads a file that an
 * earlier command may have to produce, such commands belong in separate RunAll calls. Sizes go
 * through Px, so pages made at the same resolution agree in pixels.
 */
#include "magickpages.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <limits>

namespace magickpages {

// Used for both the border and the corners that a turn uncovers, so that the two blend into one
// lid.
const QString kLid = QStringLiteral("rgb(28,28,30)");

namespace {

// Lines of body text from a fixed word list, wrapped at `columns`
// characters, a blank line after every six.
QStringList BodyText(int lines, int columns)
{
    static const QStringList words = QStringLiteral(
        "the of and to in is that for it as was with be by on not he this are or his from at which but have an they "
        "you were her she there been one all we their has would when if so no more out up into do any your what some "
        "can only other new time could these two may first then such like over our just also after most made well "
        "see back much before right where long through scanner paper margin feeder")
                                         .split(' ');
    // The fixed seed makes the text the same on each run.
    QRandomGenerator random(7);
    QStringList out;
    QString line;
    int inParagraph = 0;
    // Blank lines count too, and the one after a sixth line can take the result one past `lines`:
    // asking for 6 gives 7 entries. The unfinished last line is dropped.
    while (out.size() < lines) {
        const QString word = words[int(random.bounded(quint32(words.size())))];
        // The 1 is the space before the word. The test for an empty line lets a word longer than
        // `columns` stand alone instead of looping.
        if (!line.isEmpty() && line.size() + word.size() + 1 > columns) {
            out << line;
            line.clear();
            if (++inParagraph == 6) {
                out << QString();
                inParagraph = 0;
            }
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return out;
}

QString Size(int w, int h)
{
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

// 8-bit RGB output; a PNG with the fastest compression.
QStringList Output(const QString& out)
{
    return {"-type", "TrueColor", "-depth", "8", "-quality", "10", out};
}

} // namespace

QString Convert()
{
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

int Px(double mm, int dpi)
{
    // An inch is 25.4 mm, hence 10 / 254. The result is cut, not rounded: 210 mm at 300 dpi is
    // 2480.3, so 2480.
    return int(mm * dpi * 10 / 254);
}

QStringList TextPage(const QString& font, int dpi, QSize sheetMm, const QString& out)
{
    const int w = Px(sheetMm.width(), dpi), h = Px(sheetMm.height(), dpi), margin = Px(20, dpi);
    // Type of 11 pt with 1.3 spacing, at 72 points to the inch; at 300 dpi this is 59 pixels.
    const int leading = int(11 * 1.3 * dpi / 72);
    QStringList args = {"-size", Size(w, h), "xc:white", "-density", QString::number(dpi), "-font", font,
                        "-pointsize", "11", "-fill", "black"};
    // About 76 characters of 11 pt type fill 170 mm.
    const QStringList lines = BodyText((h - 2 * margin) / leading, (sheetMm.width() - 40) * 76 / 170);
    int y = margin + leading;
    for (const QString& line : lines) {
        // A blank line needs no drawing; advancing y below leaves the gap.
        if (!line.isEmpty())
            args << "-annotate" << QStringLiteral("+%1+%2").arg(margin).arg(y) << line;
        y += leading;
    }
    return args + Output(out);
}

QStringList Tilted(const QString& in, int dpi, QSize sheetMm, double tilt, bool lid, const QString& out)
{
    const int w = Px(sheetMm.width(), dpi), h = Px(sheetMm.height(), dpi), border = lid ? Px(4, dpi) : 0;
    QStringList args = {in};
    // The border goes on before the turn, so the lid tilts in with the sheet instead of framing it
    // afterwards.
    if (lid)
        args << "-bordercolor" << kLid << "-border" << QString::number(border);
    // Rotation enlarges the canvas; the centred extent cuts it back to a known size, and +repage
    // drops the leftover offset. A4 at 300 dpi with a 47 pixel lid ends at 2574 x 3601 whatever
    // the tilt.
    args << "-background" << (lid ? kLid : QStringLiteral("white")) << "-rotate" << QString::number(tilt)
         << "-gravity" << "center" << "-extent" << Size(w + 2 * border, h + 2 * border) << "+repage";
    return args + Output(out);
}

QStringList PhotoPrint(int dpi, double tilt, const QString& out)
{
    // A small plasma image enlarged gives smooth clouds, and the seed keeps them the same. The "!"
    // forces the exact size, since 120:170 is not quite 170:240. `convert` applies its options in
    // order, so the white border comes first and the lid lies outside it.
    return QStringList{"-seed", "5", "-size", "120x170", "plasma:", "-resize",
                       Size(Px(170, dpi), Px(240, dpi)) + "!", "-bordercolor", "white", "-border",
                       QString::number(Px(5, dpi)), "-bordercolor", kLid, "-border", QString::number(Px(12, dpi)),
                       "-background", kLid, "-rotate", QString::number(tilt), "+repage"} +
        Output(out);
}

QStringList BlankPage(int dpi, QSize sheetMm, const QString& out)
{
    return QStringList{"-size", Size(Px(sheetMm.width(), dpi), Px(sheetMm.height(), dpi)), "xc:white"} + Output(out);
}

bool RunAll(const QList<QStringList>& commands, QString* error)
{
    const QString program = Convert();
    if (program.isEmpty()) {
        *error = QStringLiteral("convert (ImageMagick) is not installed");
        return false;
    }
    // Half the threads, held between 2 and 6: 8 threads give 4 processes, a single one still gives
    // 2.
    const int parallel = qBound(2, QThread::idealThreadCount() / 2, 6);
    QList<QProcess*> running;
    int next = 0;
    bool ok = true;
    while (next < commands.size() || !running.isEmpty()) {
        while (ok && running.size() < parallel && next < commands.size()) {
            auto* p = new QProcess;
            // Error messages go to the same channel as normal output, so readAll() below picks
            // them up.
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(program, commands[next++]);
            running << p;
        }
        // After a failure nothing new starts, but the processes still running are waited for and
        // deleted.
        if (!ok)
            next = int(commands.size());
        if (running.isEmpty())
            break;
        // Waits for the oldest process first, so one that finishes earlier keeps its slot until
        // its turn comes.
        QProcess* p = running.takeFirst();
        if (!p->waitForFinished(600000) || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            // Only the first failure found sets the message; later ones would hide it.
            if (ok)
                *error = QString::fromLocal8Bit(p->readAll()).left(400);
            ok = false;
        }
        delete p;
    }
    return ok;
}

double MeasuredTextTilt(const QString& file)
{
    QProcess p;
    // A JPEG is decoded at a half or a quarter of its size when that still
    // leaves 1000 pixels (much faster); other files are sampled down.
    p.start(Convert(), {"-define", "jpeg:size=1000x1000", file, "-gravity", "center", "-crop", "76%x76%+0+0",
                        "+repage", "-sample", "1200x>", "-deskew", "40%", "-format", "%[deskew:angle]", "info:"});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::numeric_limits<double>::quiet_NaN();
    // Output that is not a number leaves ok false and so yields NaN, not a tilt of 0.
    bool ok = false;
    const double angle = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    // ImageMagick's angle is the turn that straightens the page.
    return ok ? -angle : std::numeric_limits<double>::quiet_NaN();
}

} // namespace magickpages
