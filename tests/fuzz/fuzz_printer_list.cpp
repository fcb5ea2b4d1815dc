// The printer list reader over arbitrary file content. Every queue name it
// yields also goes through the driver match: matching PPD files are planted
// wherever an unsafe name could lead, and none may ever be reached.
#include "fuzz_support.h"

#include "UtilPrinterList.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

namespace {

const char kMatch[] = "*ModelName: \"Telmor KR7750\"\n";

void Plant()
{
    static const bool planted = [] {
        const QString ppd = FuzzSupport::PpdDir();
        QDir().mkpath(ppd + QStringLiteral("/sub"));
        for (const QString &path : {ppd + "/.ppd", ppd + "/..ppd", ppd + "/...ppd", ppd + "/sub/x.ppd",
                                    ppd + "/sub.ppd", FuzzSupport::Root() + "/x.ppd",
                                    FuzzSupport::Root() + "/cfg/x.ppd"})
            FuzzSupport::WriteFile(path, kMatch, sizeof kMatch - 1);
        return true;
    }();
    (void)planted;
}

qsizetype HighestGroupIndex(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype highest = -1;
    for (qsizetype at = text.indexOf("printer_"); at >= 0; at = text.indexOf("printer_", at + 1)) {
        qsizetype n = 0;
        for (qsizetype i = at + 8; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < (1 << 30); ++i)
            n = n * 10 + (text[i] - '0');
        highest = qMax(highest, n);
    }
    return highest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    Plant();
    FuzzSupport::WriteFile(FuzzSupport::Root() + "/cfg/printerlist.ini", reinterpret_cast<const char *>(data), size);

    const QList<stPrinterInfo> list = GetPrinterInfo();
    // Every record up to the last group present is kept, and at most 1024
    // empty records follow it: no more than the highest N of a "printer_N"
    // in the file, plus 1 + 1024.
    if (list.size() > HighestGroupIndex(data, size) + 1 + 1024)
        std::abort();
    for (const stPrinterInfo &info : list) {
        int vid = 0;
        int pid = 0;
        GetPrinterVidPid(info.strPort, vid, pid);
        QString model;
        // "sub" is the one safe name with a planted file beside it; every
        // other match means the name reached outside the PPD folder.
        if (CheckDriverMatch(info.strName, model) && info.strName != QStringLiteral("sub"))
            std::abort();
    }
    return 0;
}
