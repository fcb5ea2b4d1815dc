#include "UtilPrinterList.h"

#include "UtilReadFile.h"
#include "installroot.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <algorithm>

#include <unistd.h>

namespace {

// A corrupt Count must not make every reader build millions of empty records
// (the status monitor re-reads the list every 3 s): at most this many empty
// records are kept, past the last group or between groups far apart. Every
// group that the file holds is kept, however many there are.
constexpr int kMaxEmptyRecords = 1024;

// The indexes below count whose group "printer_<i>" the file holds, in
// increasing order.
QList<int> GroupsPresent(const QSettings &settings, int count)
{
    QList<int> present;
    const QStringList groups = settings.childGroups();
    for (const QString &group : groups) {
        if (!group.startsWith(QLatin1String("printer_")))
            continue;
        bool ok = false;
        const int index = group.mid(8).toInt(&ok);
        if (ok && index >= 0 && index < count && group == QString::asprintf("printer_%d", index))
            present.append(index);
    }
    std::sort(present.begin(), present.end());
    return present;
}

// The indexes whose records the reader returns: every present group, and
// the absent ones (empty records) in order while the budget lasts.
QList<int> RecordIndexes(const QSettings &settings, int count)
{
    QList<int> indexes;
    int spare = kMaxEmptyRecords;
    int next = 0;
    const QList<int> present = GroupsPresent(settings, count);
    for (const int index : present) {
        for (; next < index && spare > 0; ++next, --spare)
            indexes.append(next);
        indexes.append(index);
        next = index + 1;
    }
    for (; next < count && spare > 0; ++next, --spare)
        indexes.append(next);
    return indexes;
}

// QSettings turns an unquoted value with commas into a list; queue names,
// ports and URIs hold no blanks, so joining with "," gives their text back.
QString TextValue(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// The *ModelName value as the match compares it, or an empty string.
QString ModelNameValue(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    QString value = parts.at(1).trimmed();
    if (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    if (value.endsWith(QLatin1Char('"')))
        value.chop(1);
    return value;
}

}  // namespace

bool IsSafeQueueName(const QString &queueName)
{
    if (queueName.isEmpty() || queueName == QLatin1String(".") || queueName == QLatin1String(".."))
        return false;
    for (const QChar ch : queueName) {
        if (ch == QLatin1Char('/') || ch.unicode() < 0x20 || ch.unicode() == 0x7F
            || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void InitStPrinterInfo(stPrinterInfo &info)
{
    info.strName.clear();
    info.enType.clear();
    info.iConnectType = 0;
    info.strPort.clear();
    info.strURI.clear();
}

QList<stPrinterInfo> GetPrinterInfo()
{
    QList<stPrinterInfo> list;
    const QString path = InstallRoot::PrinterListFile();
    if (!QFile::exists(path))
        return list;
    QTemporaryFile snapshot;
    const QString parsed = ReadFile::IniSnapshot(path, snapshot);
    if (parsed.isEmpty())
        return list;

    // Qt 6 reads INI files as UTF-8.
    QSettings settings(parsed, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Main"));
    int count = settings.value(QStringLiteral("Count")).toInt();
    settings.endGroup();
    if (count <= 0)
        return list;
    const QList<int> indexes = RecordIndexes(settings, count);

    list.reserve(indexes.size());
    for (const int i : indexes) {
        stPrinterInfo info;
        InitStPrinterInfo(info);
        settings.beginGroup(QString::asprintf("printer_%d", i));
        info.strName = TextValue(settings, QStringLiteral("Name"));
        info.enType = TextValue(settings, QStringLiteral("Model"));
        info.iConnectType = settings.value(QStringLiteral("ConnectType")).toInt();
        info.strPort = TextValue(settings, QStringLiteral("Port"));
        info.strURI = TextValue(settings, QStringLiteral("URI"));
        settings.endGroup();
        list.append(info);
    }
    return list;
}

bool GetPrinterVidPid(QString port, int &vid, int &pid)
{
    for (const stModelInfo &row : c_stModelInfoList_net) {
        if (port.contains(row.urlModel + QLatin1Char('?'), Qt::CaseSensitive)) {
            vid = row.vid;
            pid = row.pid;
            return true;
        }
    }
    return false;
}

bool CheckDriverMatch(QString queueName, QString &model)
{
    if (!IsSafeQueueName(queueName))
        return false;

    const int fd = ReadFile::OpenRegular(InstallRoot::CupsPpdFile(queueName));
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }

    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        if (!line.startsWith(QLatin1String("*ModelName"), Qt::CaseInsensitive))
            continue;
        const QString value = ModelNameValue(line);
        if (value.isEmpty())
            continue;
        for (const stModelInfo &row : c_stModelInfoList) {
            if (value.compare(row.makeModel, Qt::CaseInsensitive) == 0) {
                model = value;
                return true;
            }
        }
    }
    return false;
}
