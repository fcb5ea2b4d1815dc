#include "docwriters.h"

#include "installroot.h"
#include "ofd.h"
#include "tiffhandler.h"
#include "UtilSaveFile.h"
#include "vexadef.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

namespace vexa {
namespace docwriters {

namespace {

bool endsWithExtension(const QString &path, const QString &extension)
{
    return path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive);
}

// Writes one image file through a temporary file that replaces `file` only
// when the image was written completely.
bool writeImageFile(const QImage &image, const QString &file, const char *format, int quality)
{
    // Encoded in memory first: the image writers do not all clean up after
    // a write that fails half way (Qt's PNG writer loses its row buffer).
    QByteArray encoded;
    bool ok = false;
    if (!image.isNull()) {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // PNG is lossless whatever the setting; Qt reads its quality as
        // the inverse zlib level, so 100 would store pages uncompressed
        // (25 MB per colour A4 page at 300 dpi). It keeps its default.
        writer.setQuality(qstrcmp(format, "png") == 0 ? -1 : quality);
        ok = writer.write(image) && SaveFile::Write(file, encoded);
    }
    if (ok)
        qDebug("saved image to file success: %s", qUtf8Printable(file));
    else
        qWarning("saved image to file failed: %s", qUtf8Printable(file));
    return ok;
}

// Qt's PDF engine keeps a 1-bit page as a 1-bit image only when its colour
// table starts with black; otherwise it would store it as a colour JPEG. The
// same picture with the table and the bits inverted is lossless and small.
QImage blackFirstMono(const QImage &image)
{
    if (image.depth() != 1 || image.colorCount() != 2 || image.color(0) != 0xFFFFFFFFu
        || image.color(1) != 0xFF000000u)
        return image;
    QImage flipped = image.convertToFormat(QImage::Format_Mono);
    flipped.invertPixels();
    flipped.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    return flipped;
}

}  // namespace

QString withExtension(const QString &path, const QString &extension)
{
    return endsWithExtension(path, extension) ? path : path + QLatin1Char('.') + extension;
}

QString pageFileName(const QString &path, const QString &extension, int page)
{
    const QString number = QLatin1Char('_') + QString::number(page);
    if (endsWithExtension(path, extension)) {
        const qsizetype dot = path.size() - extension.size() - 1;
        return path.left(dot) + number + path.mid(dot);
    }
    return path + number + QLatin1Char('.') + extension;
}

QStringList outputFiles(const QString &extension, int pages, const QString &path)
{
    const bool perPage = extension == QLatin1String("jpg") || extension == QLatin1String("png") ||
                         extension == QLatin1String("bmp");
    if (pages <= 0)
        return {};
    if (!perPage || pages == 1)
        return {withExtension(path, extension)};
    QStringList files;
    for (int n = 0; n < pages; ++n)
        files.append(pageFileName(path, extension, n));
    return files;
}

bool writeImageFiles(int pages, const PageSource &source, const QString &path, const char *format, int quality,
                     unsigned dpi)
{
    const QString extension = QString::fromLatin1(format);
    qDebug("save images format %s: %s", format, qUtf8Printable(path));
    if (pages <= 0) {
        qWarning("not image to save");
        return false;
    }
    if (pages == 1) {
        QImage image = source(0);
        if (endsWithExtension(path, extension))
            return writeImageFile(image, path, format, quality);
        qDebug("set dpm");
        const int dpm = static_cast<int>(dpi * METER_PER_INCH);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        return writeImageFile(image, path + QLatin1Char('.') + extension, format, quality);
    }
    bool all = true;
    for (int n = 0; n < pages; ++n) {
        if (!writeImageFile(source(n), pageFileName(path, extension, n), format, quality))
            all = false;
    }
    return all;
}

bool writePdf(int pages, const PageSource &source, const QString &path, unsigned dpi)
{
    qDebug("save images format pdf: %s", qUtf8Printable(path));
    if (pages <= 0 || dpi == 0)
        return false;
    const QString file = withExtension(path, QStringLiteral("pdf"));
    int written = 0;
    QString error;
    const bool saved = SaveFile::Write(
        file,
        [&](SaveFile::Output &out) {
            // The writer's resolution is the scan's, so a device pixel is an
            // image pixel and each page is exactly the scanned size; nothing
            // depends on a display.
            QPdfWriter writer(&out);
            writer.setResolution(static_cast<int>(dpi));
            QPainter painter;
            for (int n = 0; n < pages; ++n) {
                const QImage image = source(n);
                if (image.isNull()) {
                    qWarning("page %d cannot be produced, left out of %s", n, qUtf8Printable(file));
                    continue;
                }
                const QPageSize size(QSizeF(image.width() * 72.0 / dpi, image.height() * 72.0 / dpi),
                                     QPageSize::Point, QString(), QPageSize::ExactMatch);
                writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
                if (written == 0 ? !painter.begin(&writer) : !writer.newPage())
                    return false;
                const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPixels(writer.resolution()).size());
                painter.drawImage(page, blackFirstMono(image));
                ++written;
            }
            return painter.isActive() && painter.end();
        },
        {}, &error);
    if (!saved) {
        qWarning("saved image to pdf failed: %s: %s", qUtf8Printable(file), qUtf8Printable(error));
        return false;
    }
    qDebug("saved image to pdf success: %s", qUtf8Printable(file));
    return written == pages;
}

bool writeTiff(int pages, const PageSource &source, const QString &path)
{
    const QString file = withExtension(path, QStringLiteral("tif"));
    qDebug("save images format tiff: %s", qUtf8Printable(file));
    if (pages <= 0) {
        qWarning("not image to save");
        return false;
    }
    int written = 0;
    QString error;
    const bool saved = SaveFile::Write(
        file,
        [&](SaveFile::Output &out) {
            // libtiff closes the descriptor it is given; the save file keeps its own.
            const int fd = ::dup(out.handle());
            TIFF *tiff = fd < 0 ? nullptr : TIFFFdOpen(fd, QFile::encodeName(file).constData(), "w");
            if (!tiff) {
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            TiffHandler handler;
            handler.compression = 1;
            bool rejected = false;
            for (int n = 0; n < pages && !rejected; ++n) {
                QImage image = source(n);
                if (image.isNull()) {
                    qWarning("page %d cannot be produced, left out of %s", n, qUtf8Printable(file));
                    continue;
                }
                rejected = !handler.appendImageToTiff(image, tiff, written == 0);
                ++written;
            }
            // A page libtiff rejected, or a flush that failed, spoils the whole file.
            const bool complete = !rejected && written > 0 && handler.finishTiff(tiff);
            TIFFClose(tiff);
            return complete;
        },
        {}, &error);
    if (!saved) {
        qWarning("saved image to file failed: %s: %s", qUtf8Printable(file), qUtf8Printable(error));
        return false;
    }
    qDebug("saved image to file success: %s", qUtf8Printable(file));
    return written == pages;
}

bool writeOfd(int pages, const PageSource &source, const QString &path, int quality, const OfdInfo &info)
{
    qDebug("save images: %s ofd", qUtf8Printable(path));
    if (pages <= 0)
        return false;
    const QString file = withExtension(path, QStringLiteral("ofd"));

    // The writer reports to standard output; the export is never cancelled.
    class callback : public ofd::ofd_callback
    {
    public:
        void showMessage(const char *text, int code) override { std::printf("(code: %d) %s\n", code, text); }
        void onPosChanging(long long, long long, bool &) override {}
        void onPosChanged(long long total, long long position) override
        {
            std::printf("progress......(%d/%d)\n", static_cast<int>(position), static_cast<int>(total));
        }
    };

    // The page JPEGs wait for the writer in a folder of this export alone
    // (mode 0700), not at fixed names in the shared work area.
    QTemporaryDir folder(InstallRoot::ScanTmpDir() + QStringLiteral("/ofd-XXXXXX"));
    if (!folder.isValid()) {
        qWarning("cannot create the ofd page folder: %s", qUtf8Printable(folder.errorString()));
        return false;
    }
    const QByteArray creator("Quillo-OFDMaker");
    const QByteArray creatorVersion("1.0");
    ofd::ofd_docinfo docinfo{static_cast<uint16_t>(info.dpi), static_cast<uint16_t>(info.pageWidth),
                             static_cast<uint16_t>(info.pageHeight), creator.constData(), creatorVersion.constData()};
    callback progress;
    ofd::ofd_context context = ofd::init_context(&docinfo, &progress);
    bool all = true;
    for (int n = 0; n < pages; ++n) {
        const QString name = folder.filePath(QString::asprintf("ofd%d.jpg", n));
        qDebug("%s", qUtf8Printable(name));
        const QImage image = source(n);
        QImageWriter writer(name, "jpg");
        writer.setQuality(quality);
        if (image.isNull() || !writer.write(image)
            || ofd::add_jpeg_image(context, QFile::encodeName(name).constData()) != ofd::OFD_OK) {
            qWarning("page %d cannot be produced, left out of %s", n, qUtf8Printable(file));
            all = false;
        }
    }
    const int status = ofd::create_document(context, file.toUtf8().constData());
    ofd::destory_context(context);
    if (status != ofd::OFD_OK) {
        qWarning("saved image to ofd failed: %s (%d)", qUtf8Printable(file), status);
        return false;
    }
    qDebug("saved image to ofd success: %s", qUtf8Printable(file));
    return all;
}

}  // namespace docwriters
}  // namespace vexa
