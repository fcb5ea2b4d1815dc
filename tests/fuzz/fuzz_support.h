#ifndef TESTS_FUZZ_SUPPORT_H
#define TESTS_FUZZ_SUPPORT_H

#include <QByteArray>
#include <QString>

// A private install root and PPD folder for the whole fuzz run.
namespace FuzzSupport {

// Creates the tree once, points InstallRoot at it and silences Qt's warnings.
const QString &Root();
QString PpdDir();
void WriteFile(const QString &path, const char *data, size_t size);

}  // namespace FuzzSupport

#endif
