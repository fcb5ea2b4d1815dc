#include "userid.h"

#include "aes128.h"
#include "installroot.h"
#include "keyfile.h"
#include "UtilSaveFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace userid {

namespace {

long (*g_clock)() = nullptr;
long (*g_random)() = nullptr;

// The group of the print path's reader of the file.
constexpr char kReaderGroup[] = "lp";

// Key and vector: four 32-bit words each, most significant byte first; a
// word is the CRC-32 of the 8 little-endian bytes of one step applied to the
// seed. The print-path reader of userid.dat derives them from this same
// table: change both together, or stored identities no longer decrypt.
enum class Op { Add, Xor, Mul, Sub };
struct Step
{
    Op op;
    std::uint64_t constant;
};
constexpr Step kKeySteps[4] = {{Op::Add, 0x13}, {Op::Xor, 0x2B}, {Op::Mul, 0x35}, {Op::Sub, 0x47}};
constexpr Step kIvSteps[4] = {{Op::Add, 0x59}, {Op::Xor, 0x61}, {Op::Mul, 0x7D}, {Op::Sub, 0x83}};

std::uint64_t Apply(const Step &step, std::uint64_t seed)
{
    switch (step.op) {
    case Op::Add: return seed + step.constant;
    case Op::Xor: return seed ^ step.constant;
    case Op::Mul: return seed * step.constant;
    case Op::Sub: return seed - step.constant;
    }
    return seed;
}

void Derive(const Step (&steps)[4], long seed, std::uint8_t out[aes128::kBlock])
{
    for (int w = 0; w < 4; ++w) {
        const std::uint64_t value = Apply(steps[w], std::uint64_t(seed));
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = std::uint8_t(value >> (8 * i));
        const std::uint32_t crc = std::uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, sizeof bytes));
        for (int i = 0; i < 4; ++i)
            out[4 * w + i] = std::uint8_t(crc >> (24 - 8 * i));
    }
}

void MakeContext(long seed, aes128::Context &ctx)
{
    std::uint8_t key[aes128::kBlock];
    std::uint8_t iv[aes128::kBlock];
    Derive(kKeySteps, seed, key);
    Derive(kIvSteps, seed, iv);
    aes128::InitWithIv(ctx, key, iv);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
}

// A non-negative 31-bit value from the system random source, the range the
// reader has always seen in front of the time.
bool RandomPart(long &value)
{
    if (g_random) {
        value = g_random();
        return true;
    }
    std::uint32_t bits = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char *>(&bits), sizeof bits) != 1)
        return false;
    value = long(bits & 0x7FFFFFFFu);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The seed: an optional minus and decimal digits only, within a long.
bool ParseSeed(const std::string &text, long &seed)
{
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos
        || text.find('-', 1) != std::string::npos || text == "-")
        return false;
    errno = 0;
    char *end = nullptr;
    seed = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// The decimal number at the start of a decrypted field; the zero padding and
// anything after the digits end it. False when there are no digits.
bool LeadingNumber(const std::string &text, long &number)
{
    number = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (number > (LONG_MAX - 9) / 10)
            return false;
        number = number * 10 + (text[i] - '0');
    }
    return i > 0;
}

void Wipe(std::string &text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

}  // namespace

void SetClockForTests(long (*now)()) { g_clock = now; }
void SetRandomForTests(long (*random)()) { g_random = random; }

user::~user()
{
    Wipe(usr);
    Wipe(pwd);
}

long user::gettime() { return g_clock ? g_clock() : long(std::time(nullptr)); }

std::string user::getpath()
{
    if (!QFileInfo::exists(InstallRoot::UseridDir()))
        return std::string();
    return QFile::encodeName(InstallRoot::UseridFile()).toStdString();
}

bool user::encrypt(const std::string &plain, std::string &out)
{
    long random = 0;
    if (plain.empty() || !RandomPart(random))
        return false;
    const long seed = random + gettime();
    aes128::Context ctx;
    MakeContext(seed, ctx);

    // Zero padding to whole blocks; a length already a multiple of 16 gets
    // no extra block.
    const size_t length = (plain.size() + aes128::kBlock - 1) / aes128::kBlock * aes128::kBlock;
    std::vector<std::uint8_t> buffer(length, 0);
    std::copy(plain.begin(), plain.end(), buffer.begin());
    const bool ok = aes128::CbcEncryptInPlace(ctx, buffer.data(), buffer.size());
    if (ok) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string stored = std::to_string(seed) + '&';
        for (const std::uint8_t byte : buffer) {
            stored += kDigits[byte >> 4];
            stored += kDigits[byte & 0x0F];
        }
        out = std::move(stored);
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return ok;
}

bool user::decrypt(const std::string &stored, std::string &out)
{
    const size_t amp = stored.find('&');
    if (amp == std::string::npos || amp == 0 || amp + 1 >= stored.size())
        return false;
    long seed = 0;
    const std::string hex = stored.substr(amp + 1);
    if (!ParseSeed(stored.substr(0, amp), seed) || hex.size() % (2 * aes128::kBlock) != 0)
        return false;
    std::vector<std::uint8_t> buffer(hex.size() / 2);
    for (size_t i = 0; i < buffer.size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        buffer[i] = std::uint8_t(high << 4 | low);
    }
    aes128::Context ctx;
    MakeContext(seed, ctx);
    const bool ok = aes128::CbcDecryptInPlace(ctx, buffer.data(), buffer.size());
    if (ok)
        out.append(buffer.begin(), buffer.end());
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return ok;
}

bool user::set_tofile()
{
    const std::string path = getpath();
    if (path.empty())
        return false;
    std::pair<const char *, std::string> fields[] = {
        {"u&", usr},
        {"p&", pwd},
        {"l&", std::to_string(gettime())},
        {"t&", std::to_string(timeout_sec)},
    };
    std::string content;
    bool ok = true;
    for (const auto &field : fields) {
        std::string stored;
        ok = ok && encrypt(field.second, stored);
        content += field.first + stored + '\n';
    }
    for (auto &field : fields)
        Wipe(field.second);
    // All four lines or nothing: a failed write keeps the previous identity.
    // The print path reads the file as another user (a CUPS filter runs as
    // lp): a new file is readable by that group, or by all where the group
    // cannot be set; an existing one keeps its mode and group.
    SaveFile::Shared how;
    how.mode = 0640;
    how.readerGroup = kReaderGroup;
    how.modeWithoutGroup = 0644;
    ok = ok && SaveFile::WriteShared(QFile::decodeName(QByteArray::fromStdString(path)),
                                     QByteArray::fromStdString(content), how);
    return ok;
}

bool user::get_from_file()
{
    const std::string path = getpath();
    if (path.empty())
        return false;
    const bool opened = ReadSplitLines(QFile::decodeName(QByteArray::fromStdString(path)), '&',
                                       [this](const QByteArray &tag, const std::string &value) {
        if (tag == "u")
            usr = value;
        else if (tag == "p")
            pwd = value;
        else if (tag == "l")
            login_time = value;
        else if (tag == "t")
            timeout = value;
    });
    if (!opened)
        return false;
    return !usr.empty() && !pwd.empty() && !login_time.empty() && !timeout.empty();
}

std::string user::get_usr_plain()
{
    std::string plain;
    if (!decrypt(usr, plain))
        plain.clear();
    return plain;
}

std::string user::get_pwd_plain()
{
    std::string plain;
    if (!decrypt(pwd, plain))
        plain.clear();
    return plain;
}

long user::get_timeout_plain()
{
    std::string plain;
    long seconds = 0;
    if (!decrypt(timeout, plain) || !LeadingNumber(plain, seconds))
        return 0;
    return seconds;
}

bool user::get_timeout_flag_bool()
{
    const long now = gettime();
    std::string written;
    std::string validity;
    long writtenAt = 0;
    long seconds = 0;
    // A time that does not decrypt to a number counts as expired: a damaged
    // identity is never shown as valid.
    if (!decrypt(login_time, written) || !decrypt(timeout, validity)
        || !LeadingNumber(written, writtenAt) || !LeadingNumber(validity, seconds))
        return true;
    // With the clock set back before the time of writing this is negative
    // and the identity stays valid.
    return seconds < now - writtenAt;
}

std::string user::get_timeout_flag()
{
    std::string stored;
    encrypt(get_timeout_flag_bool() ? "true" : "false", stored);
    return stored;
}

std::string user::get_print_time()
{
    std::string stored;
    encrypt(std::to_string(gettime()), stored);
    return stored;
}

}  // namespace userid
