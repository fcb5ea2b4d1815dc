#ifndef FAKESANE_SCANTREE_H
#define FAKESANE_SCANTREE_H

// Fixture builder for the stand-in scanner backend: installs a built module
// into an install tree with its configuration, and draws the sheets it serves.
// The configuration format is described at the top of fakesane.cpp.

#include <QImage>
#include <QString>

namespace fakesane {

// The built modules: the configurable stand-in, the same without
// sane_telmor_k382_cancel, and the shim over SANE's own test backend.
QString ModulePath();
QString PartialModulePath();
QString ShimModulePath();

// Makes <root>/scan mode 0755, copies `module` to
// <root>/scan/sane-telmor-k382.so (mode 0755) and writes
// `config` to sane-telmor-k382.conf beside it. An empty `module` installs
// only the configuration.
bool InstallBackend(const QString &root, const QString &config, const QString &module = ModulePath());

// The call log that a configuration line "log calls.log" names.
QString CallLogPath(const QString &root);

// Saves a sheet: binary PGM for a gray image or a ".pgm" name, JPEG for
// ".jpg", otherwise binary PPM.
bool WriteSheet(const QString &path, const QImage &image);

// A white page with black text-like lines, turned by `angleDegrees`
// (positive is clockwise), at about 100 dpi for the default size.
QImage TextPage(double angleDegrees, QSize size = QSize(850, 1100));
// A colour picture: gradients and solid shapes.
QImage PhotoPage(QSize size = QSize(800, 600));

// A tree to run the scanner application against: a flatbed scanner, a
// scanner with a feeder, and a ZQ family scanner with a feeder (JPEG pages);
// three text pages turned by 0, 3 and -5 degrees and a photo in the feeder,
// the photo on the glass; calls logged to scan/calls.log.
bool MakeDemoTree(const QString &root);

}  // namespace fakesane

#endif
