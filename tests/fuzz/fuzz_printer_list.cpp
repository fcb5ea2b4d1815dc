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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    Plant();
    FuzzSupport::WriteFile(FuzzSupport::Root() + "/cfg/printerlist.ini", reinterpret_cast<const char *>(data), size);

    const QList<stPrinterInfo> list = GetPrinterInfo();
    // Every group present is kept, and at most 1024 empty records follow the
    // last one; a group header "[printer_N]" takes at least 12 bytes.
    if (list.size() > qsizetype(1 + 1024 + size / 12))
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
