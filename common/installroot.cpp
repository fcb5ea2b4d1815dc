/*
 * Builds absolute paths from two strings guarded by one mutex, the install root and the PPD
 * folder, which start at the fixed defaults and change only through the test setters.
 */
#include "installroot.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_mutexRoot;
QString s_root = QString::fromLatin1(InstallRoot::kDefaultRoot);
QString s_cupsPpdDir = QString::fromLatin1(InstallRoot::kDefaultCupsPpdDir);

QString WithoutTrailingSlash(QString path)
{
    // The size check keeps a lone "/" as it is, while "/tmp/a//" becomes "/tmp/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

namespace InstallRoot {

QString Root()
{
    QMutexLocker lock(&s_mutexRoot);
    return s_root;
}

QString Path(const QString &relative)
{
    QString rel = relative;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    // Root() locks the non-recursive mutex itself, so this function must not hold it.
    return Root() + QLatin1Char('/') + rel;
}

std::string PathStd(const std::string &relative)
{
    return Path(QString::fromStdString(relative)).toStdString();
}

QString CupsPpdDir()
{
    QMutexLocker lock(&s_mutexRoot);
    return s_cupsPpdDir;
}

void SetRootForTests(const QString &root)
{
    QMutexLocker lock(&s_mutexRoot);
    s_root = WithoutTrailingSlash(root);
}

void SetCupsPpdDirForTests(const QString &dir)
{
    QMutexLocker lock(&s_mutexRoot);
    s_cupsPpdDir = WithoutTrailingSlash(dir);
}

}  // namespace InstallRoot
