/*
 * Sets up one temporary install tree for a fuzz process: the first call of Root, direct or through
 * PpdDir, builds it, and later calls return the same path.
 */
#include "fuzz_support.h"

#include "installroot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

}  // namespace

namespace FuzzSupport {

const QString &Root()
{
    static QTemporaryDir dir;
    // Runs once, on the first call. The validity check comes first, because a dir that could not
    // be created has no path to give InstallRoot.
    static const QString root = [] {
        if (!dir.isValid())
            std::abort();
        qInstallMessageHandler(Quiet);
        InstallRoot::SetRootForTests(dir.path());
        InstallRoot::SetCupsPpdDirForTests(dir.filePath(QStringLiteral("ppd")));
        QDir().mkpath(dir.filePath(QStringLiteral("cfg")));
        QDir().mkpath(dir.filePath(QStringLiteral("ppd")));
        return dir.path();
    }();
    return root;
}

QString PpdDir()
{
    return Root() + QStringLiteral("/ppd");
}

void WriteFile(const QString &path, const char *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(data, static_cast<qint64>(size));
}

}  // namespace FuzzSupport
