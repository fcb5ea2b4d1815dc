#include "scantree.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTransform>

namespace fakesane {

QString ModulePath()
{
    // The path is a string literal supplied as a macro by the build.
    return QStringLiteral(FAKESANE_MODULE);
}

QString PartialModulePath()
{
    return QStringLiteral(FAKESANE_PARTIAL_MODULE);
}

QString ShimModulePath()
{
    return QStringLiteral(SANESHIM_MODULE);
}

bool InstallBackend(const QString &root, const QString &config, const QString &module)
{
    const QString scan = root + "/scan";
    if (!QDir().mkpath(scan))
        return false;
    // The engine loads a module only from a folder no one else may write.
    if (!QFile::setPermissions(scan, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        return false;
    // With an empty module path a module already in the folder is left as it is, so a test can
    // change just the configuration.
    if (!module.isEmpty()) {
        const QString target = scan + "/sane-telmor-k382.so";
        // QFile::copy does not overwrite an existing file, so an old module has to go first. If it
        // cannot be removed, the copy fails and reports it.
        QFile::remove(target);
        if (!QFile::copy(module, target))
            return false;
        // The engine refuses a module that group or others may write.
        if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
            return false;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees the old or
    // the new configuration, not half of one. A failed write makes commit return false.
    QSaveFile conf(scan + "/sane-telmor-k382.conf");
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(config.toUtf8());
    return conf.commit();
}

QString CallLogPath(const QString &root)
{
    return root + "/scan/calls.log";
}

bool WriteSheet(const QString &path, const QImage &image)
{
    const QString lower = path.toLower();
    if (lower.endsWith(".jpg") || lower.endsWith(".jpeg"))
        return image.save(path, "JPG", 90);
    // An image with gray pixels only is saved as PGM even under a ".ppm" name; the black and white
    // text pages of the demo tree take this path.
    if (lower.endsWith(".pgm") || image.isGrayscale())
        return image.convertToFormat(QImage::Format_Grayscale8).save(path, "PGM");
    return image.convertToFormat(QImage::Format_RGB888).save(path, "PPM");
}

QImage TextPage(double angleDegrees, QSize size)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the centre, turns, and moves it back, so the page turns about its
    // middle.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(angleDegrees);
    p.translate(-size.width() / 2.0, -size.height() / 2.0);
    // "Words" of varying length on evenly spaced lines inside the margins.
    QRandomGenerator words(382);
    const int margin = size.width() / 10;
    const int lineHeight = qMax(3, size.height() / 100);
    for (int y = margin; y + lineHeight < size.height() - margin; y += lineHeight * 2) {
        int x = margin;
        while (x < size.width() - margin) {
            // The upper bound is exclusive, so a word is 2 to 7 line heights long (22 to 77 pixels
            // by default), cut at the right margin.
            const int w = qMin(lineHeight * int(words.bounded(2, 8)), size.width() - margin - x);
            p.fillRect(QRect(x, y, w, lineHeight), Qt::black);
            x += w + lineHeight;
        }
    }
    return page;
}

QImage PhotoPage(QSize size)
{
    QImage page(size, QImage::Format_RGB32);
    QPainter p(&page);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(70, 130, 220));
    sky.setColorAt(1, QColor(250, 200, 120));
    p.fillRect(page.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 240, 90));
    p.drawEllipse(QPoint(size.width() * 3 / 4, size.height() / 4), size.height() / 8, size.height() / 8);
    p.setBrush(QColor(40, 120, 50));
    p.drawRect(0, size.height() * 2 / 3, size.width(), size.height() / 3);
    p.setBrush(QColor(150, 60, 40));
    // Drawn after the ground because it overlaps it: at 800 x 600 the ground starts at y = 400 and
    // this block spans 300 to 450.
    p.drawRect(size.width() / 5, size.height() / 2, size.width() / 5, size.height() / 4);
    return page;
}

bool MakeDemoTree(const QString &root)
{
    const QString scan = root + "/scan";
    if (!QDir().mkpath(scan + "/tmp") || !QDir().mkpath(root + "/cfg"))
        return false;
    const bool sheets = WriteSheet(scan + "/text-0.ppm", TextPage(0)) &&
                        WriteSheet(scan + "/text-3.ppm", TextPage(3)) &&
                        WriteSheet(scan + "/text-minus-5.ppm", TextPage(-5)) &&
                        WriteSheet(scan + "/photo.ppm", PhotoPage());
    if (!sheets)
        return false;
    // The sheet names are relative and must match the files written to the scan folder above.
    const QString config = QStringLiteral(
        "# Demo scanners for the scanner application (format: see fakesane.cpp).\n"
        "log calls.log\n"
        "delay 5\n"
        "device fake:kr5500 Telmor \"Telmor KR5500\" \"flatbed scanner\"\n"
        "device fake:kr6600 Telmor \"Telmor KR6600\" \"multi-function peripheral\" adf\n"
        "device fake:kr8850 Telmor \"Telmor KR8850 Pro\" \"multi-function peripheral\" adf\n"
        "flatbed photo.ppm\n"
        "page text-0.ppm\n"
        "page text-3.ppm\n"
        "page text-minus-5.ppm\n"
        "page photo.ppm\n");
    return InstallBackend(root, config);
}

}  // namespace fakesane
