#ifndef VEXA_DOCWRITERS_H
#define VEXA_DOCWRITERS_H

// Writers that turn the pages of a scan into documents: one image file per
// page (JPG, PNG, BMP) or one multi-page document (TIFF, PDF, OFD).
//
// Pages are pulled one at a time from a PageSource, so at most one page image
// is in memory. A writer goes on after a page that cannot be produced, so that
// as much as possible is written, and reports success only when every page was
// written. A document that fails to be written is not left behind: it is
// built under a temporary name next to the target and renamed over it only
// when complete, so an earlier file of that name survives a failed save.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace vexa {
namespace docwriters {

// Page n (from 0) of the document; a null image when it cannot be produced.
using PageSource = std::function<QImage(int page)>;

// `path` with "." + `extension` added, unless it already ends with it in
// any letter case.
QString withExtension(const QString &path, const QString &extension);

// The file of page n of a multi-file export: "_n" goes in front of the
// extension ("scan" -> "scan_1.jpg", "scan.JPG" -> "scan_1.JPG").
QString pageFileName(const QString &path, const QString &extension, int page);

// The files a writer of that extension makes of `pages` pages under `path`:
// one per page for "jpg", "png" and "bmp" (named as writeImageFiles names
// them), else one document.
QStringList outputFiles(const QString &extension, int pages, const QString &path);

// One file per page with the image writer named by `format` ("jpg", "png",
// "bmp", also the extension). A single page is written to `path` (+ the
// extension) and gets `dpi` as its resolution; several pages get the names of
// pageFileName and keep the resolution their images carry.
bool writeImageFiles(int pages, const PageSource &source, const QString &path, const char *format, int quality,
                     unsigned dpi);

// One PDF file (path + ".pdf" unless present). The PDF's resolution is `dpi`,
// so each page measures its image's pixel size at `dpi` and the image fills
// the page edge to edge. No pages: false and no file.
bool writePdf(int pages, const PageSource &source, const QString &path, unsigned dpi);

// One multi-page TIFF file (path + ".tif" unless present), compressed by
// page format (TiffHandler). No pages: false before any file is made. A page
// that libtiff rejects ends the export and the file is not kept.
bool writeTiff(int pages, const PageSource &source, const QString &path);

// What the OFD document states beyond its pages.
struct OfdInfo
{
    unsigned dpi;
    unsigned pageWidth;   // default page area, millimetres
    unsigned pageHeight;
};

// One OFD package (path + ".ofd" unless present) with one JPEG page (of the
// given quality) per page; each page's size follows from its pixels and
// resolution. No page: false and no file.
bool writeOfd(int pages, const PageSource &source, const QString &path, int quality, const OfdInfo &info);

}  // namespace docwriters
}  // namespace vexa

#endif
