#include "appstartup.h"

#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QDebug>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

int g_lockFd = -1;

// The lock's messages also reach standard error: there may be no syslog
// daemon to record them.
void logError(const char *format, const char *path)
{
    openlog("scanner-app", LOG_PERROR | LOG_PID, LOG_USER);
    syslog(LOG_ERR, format, path);
    closelog();
}

// The window's form names SimHei, which Linux systems lack; left to the
// system's substitution it becomes a wide Latin face whose texts outgrow the
// form's fixed boxes. The chosen CJK face stands in for it.
void substituteFormFamily(const QFont &font)
{
    QFont::insertSubstitution(QStringLiteral("SimHei"), font.family());
}

}  // namespace

int lockfile(int fd)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_start = 0;
    fl.l_whence = SEEK_SET;
    fl.l_len = 0;
    return fcntl(fd, F_SETLK, &fl);
}

int InstanceLockDescriptor()
{
    return g_lockFd;
}

int already_running(const char *path)
{
    // No link is followed (a planted link would otherwise be truncated below),
    // and only a regular file is taken as the lock.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (fd < 0) {
        logError("can't open %s: %m\n", path);
        std::exit(1);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        logError("can't open %s: %m\n", path);
        std::exit(1);
    }
    if (lockfile(fd) < 0) {
        if (errno == EACCES || errno == EAGAIN) {
            logError("file: %s already locked", path);
            close(fd);
            return 1;
        }
        logError("can't lock %s: %m\n", path);
        std::exit(1);
    }
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%ld", long(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, buf, size_t(n) + 1, 0) != n + 1)
        logError("can't write %s: %m\n", path);
    // The descriptor stays open: the lock lasts until the process ends.
    g_lockFd = fd;
    return 0;
}

void GetAppFont(QFont &font)
{
    const QStringList installed = QFontDatabase::families(QFontDatabase::Any);
    qDebug() << installed;
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/font/wqy-zenhei.ttc"));
    if (id == 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(0);
        if (!families.isEmpty()) {
            font = QFont(families.first());
            substituteFormFamily(font);
        }
        return;
    }
    static const char *const fallbacks[] = {"Wenquanyi Bitmap Song", "Song Ti", "Ar Pl Uming Cn", "Ar Pl Ukai Cn"};
    for (const char *family : fallbacks) {
        if (installed.contains(QString::fromLatin1(family), Qt::CaseSensitive)) {
            font = QFont(QString::fromLatin1(family));
            substituteFormFamily(font);
            return;
        }
    }
    QMessageBox box;
    box.setText(QStringLiteral("Error occured when showing Fonts!"));
    box.exec();
}

QString ScannerAppStyleSheet()
{
    QFile file(QStringLiteral(":/new/style/scanner-app.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}
