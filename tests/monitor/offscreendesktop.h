#ifndef TESTS_MONITOR_OFFSCREENDESKTOP_H
#define TESTS_MONITOR_OFFSCREENDESKTOP_H

// Gives the offscreen platform a desktop of a chosen size. A screen's size is
// fixed for the life of a process, so each size is its own test run:
// "--desktop WIDTHxHEIGHT" is taken out of argv before Qt Test sees it.

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cstring>

namespace offscreendesktop {

// Call before the application object exists. Returns the requested size
// (invalid when none was asked for) and removes the option from argv.
inline QSize apply(int &argc, char **argv)
{
    QSize size;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--desktop") != 0)
            continue;
        const QList<QByteArray> parts = QByteArray(argv[i + 1]).split('x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        break;
    }
    if (!size.isValid())
        return size;
    // Lives until the process ends; the platform reads it when the application starts.
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("offscreen.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("{ \"screens\": [ { \"name\": \"Desktop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return size;
}

}  // namespace offscreendesktop

#endif
