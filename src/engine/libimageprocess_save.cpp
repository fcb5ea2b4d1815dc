/*
 * Exports the page list as documents, and predicts the file names an export will produce. The save
 * call turns the selected colour, gray and mono outputs into a list of exports, and each goes
 * through saveImages to the writer for the current image format. Writers pull pages one at a time
 * through a callback, so the whole document is not rendered up front. The name prediction uses the
 * same export list as the save itself, which keeps the two in step.
 */
#include "libimageprocess.h"

#include "docwriters.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <iterator>
#include <memory>

namespace vexa {

namespace {

// One output variant; the suffix goes into the file name only when several variants are written
// together.
struct Stream
{
    const char *suffix;
    vexa_color_format colour;
};

// The streams a store of colour format `store` can yield, of those selected,
// in the order colour, gray, mono.
QList<Stream> yieldableStreams(vexa_color_format store, bool colour, bool gray, bool mono)
{
    // Conversion only goes downwards, from colour to gray to mono, so each flag includes the
    // richer formats before it. A gray store with all three selected yields "_gray" and "_mono"; a
    // mono store with only gray selected yields nothing.
    QList<Stream> streams;
    const bool fromColour = store == vexa_color_color;
    const bool fromGray = fromColour || store == vexa_color_gray;
    const bool fromMono = fromGray || store == vexa_color_mono;
    if (colour && fromColour)
        streams.append({"_color", vexa_color_color});
    if (gray && fromGray)
        streams.append({"_gray", vexa_color_gray});
    if (mono && fromMono)
        streams.append({"_mono", vexa_color_mono});
    return streams;
}

// The pages of `list` as the writers pull them, one save image at a time.
docwriters::PageSource savePages(Libimageprocess &list, vexa_color_format colour)
{
    // The list is captured by reference, so the callback must not outlive it. The QImage is copied
    // out before the unique_ptr frees the rendered one, and a page that cannot be rendered comes
    // back as a null image.
    return [&list, colour](int page) {
        std::unique_ptr<QImage> image(list.getSaveImage(page, colour));
        return image ? *image : QImage();
    };
}

}  // namespace

bool Libimageprocess::save(QString path)
{
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning("cannot create the save folder %s", qUtf8Printable(folder));
        return false;
    }
    qDebug("not compass save image, because set quality before scan");

    // Success means every page of every requested output was written; each
    // export still runs after an earlier one failed, to save what it can.
    const QList<Export> exports = exportsFor(path);
    if (exports.isEmpty())
        qWarning("no selected stream can be made from color format %d", m_colorFormat);
    bool ok = !exports.isEmpty();
    for (const Export &e : exports) {
        if (!saveImages(e.path, 100, e.colour))
            ok = false;
    }
    // Text output is attempted even when the image exports failed or none was possible, and goes
    // to the path without a stream suffix.
    if (m_ocrOut && !saveImagesToTxt(path, 100, QStringLiteral("chi_sim")))
        ok = false;
    return ok;
}

QList<Libimageprocess::Export> Libimageprocess::exportsFor(const QString &path) const
{
    // With no stream selected, a single colour export is requested at the plain path, whatever the
    // store's colour format.
    if (!m_outColor && !m_outGray && !m_outMono)
        return {{path, vexa_color_color}};
    const QList<Stream> streams = yieldableStreams(m_colorFormat, m_outColor, m_outGray, m_outMono);
    QList<Export> exports;
    // For path "/a/doc", two streams give "/a/doc_gray" and "/a/doc_mono", while a single one
    // keeps "/a/doc". Without the suffix, the second export would target the same path as the
    // first.
    for (const Stream &stream : streams)
        exports.append({streams.size() > 1 ? path + QLatin1String(stream.suffix) : path, stream.colour});
    return exports;
}

QString Libimageprocess::fileExtension(vexa_image_format format)
{
    // In the order of vexa_image_format.
    static const char *const extensions[] = {"jpg", "png", "bmp", "tif", "pdf", "ofd"};
    const int index = int(format);
    // A value outside the table gives an empty string, which saveFileNames takes as having no
    // files to name.
    return index >= 0 && index < int(std::size(extensions)) ? QString::fromLatin1(extensions[index]) : QString();
}

QStringList Libimageprocess::saveFileNames(const QString &path) const
{
    QStringList files;
    const QString extension = fileExtension(m_imageFormat);
    if (path.isEmpty() || extension.isEmpty())
        return files;
    for (const Export &e : exportsFor(path))
        files += docwriters::outputFiles(extension, getImageCount(), e.path);
    // An empty list is left out because saveImagesToTxt returns before writing when there are no
    // pages.
    if (m_ocrOut && getImageCount() > 0)
        files.append(docwriters::withExtension(path, QStringLiteral("txt")));
    return files;
}

bool Libimageprocess::saveImages(QString path, int quality, vexa_color_format colour)
{
    qDebug("save images: %s", qUtf8Printable(path));
    // There is no default case, so a compiler can warn about an unhandled enumerator; a value
    // outside the enum falls through to the warning below.
    switch (m_imageFormat) {
    case vexa_image_jpg:
        return saveImagesToJPG(path, quality, colour);
    case vexa_image_png:
        return saveImagesToPNG(path, quality, colour);
    case vexa_image_bmp:
        return saveImagesToBMP(path, quality, colour);
    case vexa_image_tif:
        return saveImagesToTIF(path, quality, colour);
    case vexa_image_pdf:
        return saveImagesToPDF(path, quality, colour);
    case vexa_image_ofd:
        return saveImagesToOFD(path, quality, colour);
    }
    qWarning("unknown image format %d", m_imageFormat);
    return false;
}

bool Libimageprocess::saveImagesToJPG(QString path, int quality, vexa_color_format colour)
{
    return saveImagesToSingleFile(path, "jpg", quality, colour);
}

bool Libimageprocess::saveImagesToPNG(QString path, int quality, vexa_color_format colour)
{
    return saveImagesToSingleFile(path, "png", quality, colour);
}

bool Libimageprocess::saveImagesToBMP(QString path, int quality, vexa_color_format colour)
{
    return saveImagesToSingleFile(path, "bmp", quality, colour);
}

bool Libimageprocess::saveImagesToSingleFile(QString path, const char *format, int quality, vexa_color_format colour)
{
    return docwriters::writeImageFiles(getImageCount(), savePages(*this, colour), path, format, quality, m_dpi);
}

// The quality argument is accepted to match the other writers but ignored, as it is for PDF.
bool Libimageprocess::saveImagesToTIF(QString path, int, vexa_color_format colour)
{
    return docwriters::writeTiff(getImageCount(), savePages(*this, colour), path);
}

bool Libimageprocess::saveImagesToPDF(QString path, int, vexa_color_format colour)
{
    return docwriters::writePdf(getImageCount(), savePages(*this, colour), path, m_dpi);
}

bool Libimageprocess::saveImagesToOFD(QString path, int quality, vexa_color_format colour)
{
    // Unlike the other writers, this one also receives the store's paper width and height.
    return docwriters::writeOfd(getImageCount(), savePages(*this, colour), path, quality,
                                {m_dpi, m_paperWidth, m_paperHeight});
}

}  // namespace vexa
