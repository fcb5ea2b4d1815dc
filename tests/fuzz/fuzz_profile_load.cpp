// The scan profile loader over arbitrary file content. Whatever the file
// holds, loading never crashes, and a profile that loaded saves and reloads
// to the same tree.
#include "fuzz_support.h"

#include "profile.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString root = FuzzSupport::Root();
    static const bool made = QDir().mkpath(root + QStringLiteral("/scan"));
    (void)made;
    const QByteArray path = (root + QStringLiteral("/scan/scanApp.conf")).toLocal8Bit();
    const QByteArray copy = (root + QStringLiteral("/scan/copy.conf")).toLocal8Bit();
    FuzzSupport::WriteFile(QString::fromLocal8Bit(path), reinterpret_cast<const char *>(data), size);

    vexa::profile loaded;
    if (!loaded.load(path.constData()))
        return 0;
    if (!loaded.save(copy.constData()))
        std::abort();
    vexa::profile reloaded;
    if (!reloaded.load(copy.constData()))
        std::abort();
    Json::Value a;
    Json::Value b;
    loaded.to_value(a);
    reloaded.to_value(b);
    if (a != b)
        std::abort();
    return 0;
}
