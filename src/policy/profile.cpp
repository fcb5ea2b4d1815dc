/*
 * Keeps the scan profile in memory and as a JSON file: one config plus scanners, each with its
 * policies and last settings. Loading runs from the file bytes through the parser into load_tree,
 * which hands each subtree to the load method of the matching type; saving runs back through the
 * to_value methods into one text that is written in a single step. Field tables drive the reset,
 * write and read of the plain members, so the three stay in step. A file that cannot be used is
 * renamed aside and the profile falls back to its reset values.
 */
#include "profile.h"

#include "installroot.h"
#include "UtilReadFile.h"
#include "UtilSaveFile.h"
#include "utils.h"

#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <variant>

namespace {

// A profile is a few kilobytes; anything far larger is not one of ours.
constexpr size_t kMaxProfileSize = 1024 * 1024;
// The profile tree is five levels deep; this keeps the parser's recursion short.
constexpr int kMaxNesting = 64;

// Stamped on every saved profile and the lowest version load_tree accepts. Raising it makes
// load_tree delete files of a lower version instead of reading them.
const char *const kProfileVersion = "1.0";

void report(const std::string &text)
{
    std::fprintf(stderr, "[Profile] %s\n", text.c_str());
}

// --- Lenient readers --------------------------------------------------------
// Scalars are taken from whatever JSON type they have. The one thing they
// refuse is a number that fits no 64-bit integer: `ok` is then cleared and
// the file is treated as bad.

// A JSON number as a 64-bit integer, cut toward zero.
bool to_int64(const Json::Value &v, int64_t &out)
{
    // jsoncpp also answers yes here for unsigned values up to 2^63-1 and for reals without a
    // fraction, so 300.0 leaves through this branch and only the rest go on.
    if (v.isInt64()) {
        out = v.asInt64();
        return true;
    }
    if (v.type() != Json::realValue)
        return false;  // an unsigned number above the 64-bit signed range
    const double d = v.asDouble();
    // 2^63 as a double; the comparisons also refuse NaN.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return false;
    // The range test above has to come first, because converting a double outside the target range
    // is undefined behaviour. 2.9 gives 2 and -2.9 gives -2.
    out = static_cast<int64_t>(d);
    return true;
}

// The integer value of a number member; clears `ok` when it has none.
bool number_member(const Json::Value &v, int64_t &out, bool &ok)
{
    if (to_int64(v, out))
        return true;
    // The flag is cleared here and not set back by the readers, so one bad number still counts
    // after later fields have been read without trouble.
    ok = false;
    return false;
}

// Keeps the low half of the number instead of clamping it: 4294967297 becomes 1 and 4294967295
// becomes -1. The unsigned steps make the cut a plain modulo 2^32.
int32_t low_32_bits(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// `obj` must be an object, which the load methods check beforehand, since jsoncpp raises an error
// when members of a scalar or list are looked up. `def` serves for an absent key, a refused
// number, and a null, list or object value.
int read_int(const Json::Value &obj, const char *key, int def, bool &ok)
{
    if (!obj.isMember(key))
        return def;
    const Json::Value &v = obj[key];
    int64_t n = 0;
    if (v.isNumeric())
        return number_member(v, n, ok) ? low_32_bits(n) : def;
    // strtol reads the leading digits and ignores the rest, so "12abc" gives 12, and text without
    // a number gives 0 rather than `def`.
    if (v.isString())
        return low_32_bits(std::strtol(v.asString().c_str(), nullptr, 10));
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    return def;
}

// `def` applies only when the key is absent. A key that is present but holds null, a flag, a list
// or an object gives empty text.
std::string read_text(const Json::Value &obj, const char *key, const char *def)
{
    if (!obj.isMember(key))
        return def;
    const Json::Value &v = obj[key];
    if (v.isNumeric()) {
        const double d = v.asDouble();
        // The first call only measures; the second writes size()+1 bytes, its terminator landing
        // on the string's own. The number 210 becomes "210.000000", which get_paper_mm and
        // version_components can still read.
        const int n = std::snprintf(nullptr, 0, "%f", d);
        std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
        std::snprintf(text.data(), text.size() + 1, "%f", d);
        return text;
    }
    return v.isString() ? v.asString() : std::string();
}

// A key holding null, a list or an object counts as false, not as `def`, which is kept for an
// absent key and a refused number.
bool read_flag(const Json::Value &obj, const char *key, bool def, bool &ok)
{
    if (!obj.isMember(key))
        return def;
    const Json::Value &v = obj[key];
    int64_t n = 0;
    if (v.isNumeric())
        return number_member(v, n, ok) ? n != 0 : def;
    if (v.isString()) {
        const std::string text = v.asString();
        // The only text that means true is the word itself in any letter case; "1" and "yes" are
        // false. The length test also refuses longer text that merely begins with it.
        return text.size() == 4 && ::strncasecmp(text.c_str(), "true", 4) == 0;
    }
    if (v.isBool())
        return v.asBool();
    return false;
}

// "null" or a list of objects is what a list member may hold.
bool is_list(const Json::Value &v)
{
    // Null has to pass because the to_value methods leave an empty list as null. Its size() is 0,
    // so the loading loops then run zero times.
    return v.isNull() || v.isArray();
}

// --- Field tables -----------------------------------------------------------
// Each scalar field of the profile's objects is described once: its key, its
// member, the value a reset gives it and the value a file without the key
// gives it (the two differ for a few fields). The same table resets, writes
// and reads the object.

template <class T>
struct IntField
{
    int T::*member;
    int reset;
    // Used when an object is read but lacks the key, whereas `reset` applies to a new object or
    // one whose load failed.
    int missing;
};

template <class T>
struct FlagField
{
    bool T::*member;
    bool reset;
    bool missing;
};

template <class T>
struct TextField
{
    std::string T::*member;
    const char *reset;
    const char *missing;
    // When set, it takes precedence over `reset`; it has no influence on `missing`.
    std::string (*reset_from)() = nullptr;  // a reset value worked out at run time
};

// One table row. The alternative held in `kind` decides which reader, and so which conversion
// rules, the member gets.
template <class T>
struct Field
{
    const char *key;
    std::variant<IntField<T>, FlagField<T>, TextField<T>> kind;
};

// Joins several lambdas into one callable, so that std::visit picks the one matching the field
// kind. A new kind without a lambda of its own fails to compile.
template <class... F>
struct overloaded : F...
{
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// The array length is deduced, so a new row is picked up without a count to maintain. Members
// outside the table, such as a scanner's policies, are not touched and must be cleared by the
// caller.
template <class T, size_t N>
void reset_fields(const Field<T> (&fields)[N], T &object)
{
    for (const Field<T> &field : fields) {
        std::visit(overloaded{
                       [&](const IntField<T> &f) { object.*f.member = f.reset; },
                       [&](const FlagField<T> &f) { object.*f.member = f.reset; },
                       [&](const TextField<T> &f) { object.*f.member = f.reset_from ? f.reset_from() : f.reset; },
                   },
                   field.kind);
    }
}

// Each member is stored under its own JSON type: number, flag or text. `value` must be null or an
// object; keys it already has are overwritten and others stay.
template <class T, size_t N>
void write_fields(const Field<T> (&fields)[N], const T &object, Json::Value &value)
{
    for (const Field<T> &field : fields)
        std::visit([&](const auto &f) { value[field.key] = object.*f.member; }, field.kind);
}

// Reads every field; false when one holds a number that fits no 64-bit integer.
template <class T, size_t N>
bool read_fields(const Field<T> (&fields)[N], T &object, const Json::Value &value)
{
    // Reading continues after a bad number, so on false the object holds a mix of read and default
    // values. The policy and config loaders reset it in that case.
    bool ok = true;
    for (const Field<T> &field : fields) {
        std::visit(overloaded{
                       [&](const IntField<T> &f) { object.*f.member = read_int(value, field.key, f.missing, ok); },
                       [&](const FlagField<T> &f) { object.*f.member = read_flag(value, field.key, f.missing, ok); },
                       [&](const TextField<T> &f) { object.*f.member = read_text(value, field.key, f.missing); },
                   },
                   field.kind);
    }
    return ok;
}

// --- Version ----------------------------------------------------------------
// Four numeric components; digits build a component, "." moves on, anything
// else is skipped, and reading stops at the fourth ".".
void version_components(const std::string &text, unsigned parts[4])
{
    // Components that never appear stay 0, so "1" equals "1.0" and empty text counts as 0.0.0.0.
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    int at = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // Skipped characters do not end a component: "1.0b3" gives 1 and 3. The arithmetic is
            // unsigned, so an overlong number wraps around with defined behaviour.
            parts[at] = parts[at] * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '.') {
            // Leaves before a fifth component could be stored past the end of `parts`.
            if (++at == 4)
                break;
        }
    }
}

// Gives -1, 0 or 1 from the first component that differs. The comparison is numeric, so "1.10" is
// above "1.9", which a plain text comparison would reverse.
int compare_versions(const std::string &a, const std::string &b)
{
    unsigned pa[4], pb[4];
    version_components(a, pa);
    version_components(b, pb);
    for (int i = 0; i < 4; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

// --- Styled text ------------------------------------------------------------
// The layout of jsoncpp's StyledWriter (keys ascending, three spaces per
// level, " : ", a final line break). Written here because jsoncpp 1.9 turns
// every byte above 0x7f into a \u escape and garbles text that is not UTF-8,
// while names are kept in the local 8-bit encoding and must survive unchanged.
// The file's lists hold objects only, which StyledWriter always puts one
// element per line; its one-line form for short lists of scalars is not needed.

void append_quoted(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, a byte above 0x7f would be negative, pass the `c < 0x20` test
        // below and be escaped. As unsigned it is copied through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// Writes the value at the current position; the caller has already put out the indentation and any
// key. `indent` is that of the line holding the opening bracket, so the closing one lines up with
// it, while elements use `inner`.
void append_value(std::string &out, const Json::Value &v, const std::string &indent)
{
    const std::string inner = indent + "   ";
    switch (v.type()) {
    case Json::nullValue:
        out += "null";
        break;
    case Json::intValue:
        out += std::to_string(v.asLargestInt());
        break;
    case Json::uintValue:
        out += std::to_string(v.asLargestUInt());
        break;
    case Json::realValue:
        out += Json::valueToString(v.asDouble());
        break;
    case Json::stringValue:
        append_quoted(out, v.asString());
        break;
    case Json::booleanValue:
        out += v.asBool() ? "true" : "false";
        break;
    case Json::arrayValue: {
        if (v.empty()) {
            out += "[]";
            break;
        }
        out += "[\n";
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            out += inner;
            append_value(out, v[i], inner);
            // The separator goes after each element but the last, since JSON allows no trailing
            // comma.
            out += i + 1 < v.size() ? ",\n" : "\n";
        }
        out += indent + "]";
        break;
    }
    case Json::objectValue: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out += "{\n";
        const Json::Value::Members keys = v.getMemberNames();  // ascending
        for (size_t i = 0; i < keys.size(); ++i) {
            out += inner;
            append_quoted(out, keys[i]);
            out += " : ";
            append_value(out, v[keys[i]], inner);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += indent + "}";
        break;
    }
    }
}

std::string styled_text(const Json::Value &root)
{
    std::string out;
    append_value(out, root, std::string());
    out.push_back('\n');
    return out;
}

// --- File reading -----------------------------------------------------------

enum class ReadResult { ok, missing, unreadable, bad };

// Reduces the outcome to what profile::load has to decide: a file that is not regular or is too
// large becomes `bad` and gets moved aside, while an unreadable one stays where it is. `text` is
// set only for `ok`.
ReadResult read_profile_file(const std::string &path, std::string &text, std::string &why)
{
    QByteArray bytes;
    QString reason;
    const ReadFile::Result result =
        ReadFile::ReadAll(QFile::decodeName(QByteArray::fromStdString(path)), bytes, kMaxProfileSize, &reason);
    why = reason.toStdString();
    switch (result) {
    case ReadFile::Result::Ok:
        text = bytes.toStdString();
        return ReadResult::ok;
    case ReadFile::Result::Missing:
        return ReadResult::missing;
    case ReadFile::Result::Unreadable:
        return ReadResult::unreadable;
    case ReadFile::Result::NotRegular:
    case ReadFile::Result::TooLarge:
        break;
    }
    return ReadResult::bad;
}

bool parse_json(const std::string &text, Json::Value &root, std::string &why)
{
    size_t start = 0;
    // Steps over a UTF-8 byte order mark, which is not part of the JSON text. Text shorter than
    // three bytes simply compares unequal.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = true;
    builder["stackLimit"] = kMaxNesting;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data() + start, text.data() + text.size(), &root, &why);
    } catch (const std::exception &e) {
        // jsoncpp throws when nesting exceeds the stack limit.
        why = e.what();
        return false;
    }
}

// A HOME that is set but empty is treated like an absent one, otherwise the scan folder would
// become a relative path.
std::string home_folder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    // Without HOME, the account's home folder; the program must go on either way.
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// A null name matches nothing, not even an entry whose name is empty. The comparison is exact,
// including letter case.
bool same_name(const std::string &a, const char *b)
{
    return b && a == b;
}

using vexa::config;
using vexa::policy;
using vexa::scanner;

// The keys are those found in stored files, so their spelling is part of the format: a renamed key
// makes the saved value read as missing. For dpi, a new policy gets 300, but a stored one without
// the key gets DPI_DEF_VALUE.
const Field<policy> kPolicyFields[] = {
    {"name", TextField<policy>{&policy::name, "", ""}},
    {"category", IntField<policy>{&policy::category, 0, 0}},
    {"color", IntField<policy>{&policy::color, 0, 0}},
    {"image", IntField<policy>{&policy::image, 0, 0}},
    {"medium", IntField<policy>{&policy::medium, 0, 0}},
    {"dpi", IntField<policy>{&policy::dpi, 300, vexa::DPI_DEF_VALUE}},
    {"sendto", FlagField<policy>{&policy::sendto, false, false}},
    {"style", IntField<policy>{&policy::style, 0, 0}},
    {"quality", IntField<policy>{&policy::quality, 0, 0}},
    {"muilt_out_stream_color", FlagField<policy>{&policy::muilt_out_stream_color, false, false}},
    {"muilt_out_stream_gray", FlagField<policy>{&policy::muilt_out_stream_gray, false, false}},
    {"muilt_out_stream_mono", FlagField<policy>{&policy::muilt_out_stream_mono, false, false}},
};

// Unlike the reset values, a missing rule or folder loads as empty text.
const Field<config> kConfigFields[] = {
    {"paper_type", IntField<config>{&config::paper_type, 0, 0}},
    {"paper_width", TextField<config>{&config::paper_width, "210", "210"}},
    {"paper_height", TextField<config>{&config::paper_height, "297", "297"}},
    {"paper_unit", IntField<config>{&config::paper_unit, vexa::vexa_unit_mm, 0}},
    {"use_erase_background", FlagField<config>{&config::use_erase_background, false, false}},
    {"use_detectOrientation", FlagField<config>{&config::use_detectOrientation, false, false}},
    {"use_erase_black", FlagField<config>{&config::use_erase_black, false, false}},
    {"use_deskew", FlagField<config>{&config::use_deskew, false, false}},
    {"erase_background_value", IntField<config>{&config::erase_background_value, 0, 0}},
    {"light", IntField<config>{&config::light, 0, 0}},
    {"contrast", IntField<config>{&config::contrast, 0, 0}},
    {"file_rule", TextField<config>{&config::file_rule, "telmor_%datetime%", ""}},
    {"save_directory",
     TextField<config>{&config::save_directory, "", "", &vexa::get_default_vexa_scan_doucments_directory}},
};

// The scanner's texts; its policy list and last settings are objects of their own.
const Field<scanner> kScannerFields[] = {
    {"name", TextField<scanner>{&scanner::name, "", ""}},
    {"driver", TextField<scanner>{&scanner::driver, "", ""}},
    {"uuid", TextField<scanner>{&scanner::uuid, "", ""}},
};

}  // namespace

namespace vexa {

// Serves as the reset value of the save folder, so the home folder is looked up again whenever a
// config is reset. Only the path is built here.
std::string get_default_vexa_scan_doucments_directory()
{
    return helper::combine_path_file(home_folder().c_str(), "telmorScan");
}

// --- policy -----------------------------------------------------------------

policy::policy()
{
    empty();
}

// Covers exactly the members with a row in the table. A new setting needs a row there to be reset,
// saved and loaded.
void policy::empty()
{
    reset_fields(kPolicyFields, *this);
}

void policy::to_value(Json::Value &value) const
{
    write_fields(kPolicyFields, *this, value);
}

// All or nothing: on false the policy holds its reset values. Anything but an object is refused,
// null included; an empty object is accepted and takes the `missing` values.
bool policy::load(const Json::Value &value)
{
    empty();
    if (!value.isObject())
        return false;
    const bool ok = read_fields(kPolicyFields, *this, value);
    if (!ok)
        empty();
    return ok;
}

// True for the three formats TIFF, PDF and OFD; with other image values the answer is false.
bool policy::is_mulitdocument() const
{
    return image == vexa_image_tif || image == vexa_image_pdf || image == vexa_image_ofd;
}

bool policy::is_medium_idcard() const
{
    return medium == vexa_medium_idcard;
}

// Any category other than 0 or 1 is neither feeder nor flatbed, so one test cannot stand in for
// the negation of the other.
bool policy::is_feeder() const
{
    return category == 1;
}

bool policy::is_flatbed() const
{
    return category == 0;
}

std::shared_ptr<policy> policy::clone() const
{
    return std::make_shared<policy>(*this);
}

// --- config -----------------------------------------------------------------

config::config()
{
    empty();
}

void config::empty()
{
    reset_fields(kConfigFields, *this);
}

void config::to_value(Json::Value &value) const
{
    write_fields(kConfigFields, *this, value);
}

// A failed load leaves the reset rule and folder in place, whereas loading `{}` succeeds and
// leaves both as empty text.
bool config::load(const Json::Value &value)
{
    empty();
    if (!value.isObject())
        return false;
    const bool ok = read_fields(kConfigFields, *this, value);
    if (!ok)
        empty();
    return ok;
}

// Either setting is enough on its own: a value above 0 turns erasing on even with the flag off.
bool config::is_erase_background() const
{
    return use_erase_background || erase_background_value > 0;
}

// Fractions of a millimetre are cut off, not rounded: 8.5 inches is 215.9 and gives 215. With an
// unknown unit neither output is written, so the caller has to set both beforehand.
void config::get_paper_mm(long &width, long &height) const
{
    switch (paper_unit) {
    case vexa_unit_mm:
        width = std::strtol(paper_width.c_str(), nullptr, 10);
        height = std::strtol(paper_height.c_str(), nullptr, 10);
        break;
    case vexa_unit_cm:
        width = static_cast<long>(std::strtod(paper_width.c_str(), nullptr) * 10);
        height = static_cast<long>(std::strtod(paper_height.c_str(), nullptr) * 10);
        break;
    case vexa_unit_inch:
        width = static_cast<long>(std::strtod(paper_width.c_str(), nullptr) * 25.4);
        height = static_cast<long>(std::strtod(paper_height.c_str(), nullptr) * 25.4);
        break;
    default:
        break;
    }
}

std::shared_ptr<config> config::clone() const
{
    return std::make_shared<config>(*this);
}

// --- scanner ----------------------------------------------------------------

scanner::scanner(const scanner &other)
{
    *this = other;
}

// Makes a deep copy: each policy and the last settings are cloned, so changing one scanner leaves
// the other alone. The self-assignment test matters because the list is cleared before it is
// refilled from `other`.
scanner &scanner::operator=(const scanner &other)
{
    if (this == &other)
        return *this;
    name = other.name;
    driver = other.driver;
    uuid = other.uuid;
    policys.clear();
    // Null entries are carried over as null so that every policy keeps its index in the copy.
    for (const policy_ptr &p : other.policys)
        policys.push_back(p ? p->clone() : policy_ptr());
    last = other.last ? other.last->clone() : policy_ptr();
    return *this;
}

// Hands out the stored policy itself, not a clone, so changes made through the result change the
// scanner.
policy_ptr scanner::get_policy(const char *name) const
{
    const int index = get_policy_index(name);
    return index < 0 ? policy_ptr() : policys[static_cast<size_t>(index)];
}

// With duplicate names the first entry wins. Null entries are passed over but still count in the
// index.
int scanner::get_policy_index(const char *name) const
{
    for (size_t i = 0; i < policys.size(); ++i) {
        if (policys[i] && same_name(policys[i]->name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// Also takes the -1 that get_policy_index gives for an unknown name, which makes the overload by
// name return false. Policies behind the removed one move down by one index.
bool scanner::remove_policy(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= policys.size())
        return false;
    policys.erase(policys.begin() + index);
    return true;
}

bool scanner::remove_policy(const char *name)
{
    return remove_policy(get_policy_index(name));
}

// Shares the caller's object instead of copying it. With null, to_value writes no "last" key.
void scanner::set_lastpolicy(policy_ptr policy)
{
    last = std::move(policy);
}

// Builds a fresh policy on each call and neither names it nor adds it to the scanner; that is left
// to the caller. A type without a preset gives null.
policy_ptr scanner::get_def_policy(vexa_policy_type type)
{
    switch (type) {
    case vexa_policy_picture: {
        auto p = std::make_shared<policy>();
        p->dpi = 300;
        return p;
    }
    case vexa_policy_document: {
        auto p = std::make_shared<policy>();
        p->color = vexa_color_gray;
        p->image = vexa_image_pdf;
        p->dpi = 200;
        p->quality = 0;
        return p;
    }
    }
    return policy_ptr();
}

// `last` becomes null here, unlike in a scanner made by add_scanner, so it has to be tested before
// use.
void scanner::empty()
{
    reset_fields(kScannerFields, *this);
    policys.clear();
    last.reset();
}

void scanner::to_value(Json::Value &value) const
{
    write_fields(kScannerFields, *this, value);
    Json::Value list;  // stays null when there are no policies
    for (const policy_ptr &p : policys) {
        // Null entries are not written, so after saving and loading the policies behind one have
        // lower indexes.
        if (!p)
            continue;
        Json::Value item;
        p->to_value(item);
        list.append(item);
    }
    value["policys"] = list;
    if (last) {
        Json::Value item;
        last->to_value(item);
        value["last"] = item;
    }
}

// On false the scanner may be partly filled. load_tree drops such a scanner, and its callers then
// reset the whole profile.
bool scanner::load(const Json::Value &value)
{
    empty();
    if (!value.isObject())
        return false;
    read_fields(kScannerFields, *this, value);  // texts only: never refused
    if (value.isMember("policys")) {
        const Json::Value &list = value["policys"];
        if (!is_list(list))
            return false;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            auto p = std::make_shared<policy>();
            // One unusable policy fails the scanner and with it the whole profile; none is skipped
            // on its own.
            if (!p->load(list[i]))
                return false;
            policys.push_back(p);
        }
    }
    if (value.isMember("last")) {
        if (!last)
            last = std::make_shared<policy>();
        // The key may be absent, but when present it must hold an object: null is refused, which
        // fits to_value leaving the key out.
        if (!last->load(value["last"]))
            return false;
    }
    return true;
}

std::shared_ptr<scanner> scanner::clone() const
{
    return std::make_shared<scanner>(*this);
}

// --- profile ----------------------------------------------------------------

profile::profile()
    : policy_index(0)
{
}

profile::profile(const profile &other)
    : policy_index(0)
{
    *this = other;
}

// The scanners are cloned one by one, so a copied profile can be edited without affecting the
// source. As in scanner, clearing first makes the self-assignment test necessary.
profile &profile::operator=(const profile &other)
{
    if (this == &other)
        return *this;
    config = other.config;
    scanners.clear();
    for (const scanner_ptr &s : other.scanners)
        scanners.push_back(s ? s->clone() : scanner_ptr());
    policy_index = other.policy_index;
    version = other.version;
    return *this;
}

std::string profile::get_default_profile()
{
    return InstallRoot::ScanProfileFileStd();
}

// A null or empty path means the default profile. A missing, unreadable or empty file gives false
// and leaves both the object and the file untouched, while a bad one is moved aside and the object
// reset.
bool profile::load(const char *path)
{
    const std::string file = (path && *path) ? std::string(path) : get_default_profile();
    std::string text;
    std::string why;
    switch (read_profile_file(file, text, why)) {
    case ReadResult::missing:
        return false;
    case ReadResult::unreadable:
        report(file + " cannot be read: " + why);
        return false;
    case ReadResult::bad:
        return reject_file(file, why);
    case ReadResult::ok:
        break;
    }
    if (text.empty())
        return false;

    Json::Value root;
    if (!parse_json(text, root, why))
        return reject_file(file, "not valid JSON: " + why);
    bool loaded = false;
    try {
        // The path goes along because an outdated file is deleted during this call. After an
        // exception `loaded` is still false, so the file is rejected below.
        loaded = load_tree(root, file);
    } catch (const std::exception &e) {
        // The readers check every type first; this only keeps a jsoncpp
        // surprise from ending the program.
        report(std::string("unexpected: ") + e.what());
    }
    if (!loaded)
        return reject_file(file, "not a scan profile (wrong structure or number out of range)");
    return true;
}

// For a tree already in memory: the empty path means no file can be deleted or renamed, and a
// failure only resets the profile.
bool profile::load(const Json::Value &root)
{
    try {
        if (load_tree(root, std::string()))
            return true;
    } catch (const std::exception &e) {
        report(std::string("unexpected: ") + e.what());
    }
    empty();
    return false;
}

bool profile::load_tree(const Json::Value &root, const std::string &loaded_from)
{
    empty();
    if (!root.isObject())
        return false;
    // empty() does not touch the version, so a tree without this key is judged by the one the
    // object already holds. A JSON number works too: 1.0 is read as "1.000000" and equals "1.0".
    if (root.isMember("version"))
        version = read_text(root, "version", "");
    if (compare_versions(version, kProfileVersion) < 0) {
        // An older format is dropped; only the file actually read goes.
        if (!loaded_from.empty())
            ::unlink(loaded_from.c_str());
        version = kProfileVersion;
        // Counts as a successful load with reset settings, so the caller does not move aside a
        // file that has just been deleted.
        return true;
    }
    // Without a "config" key the reset values from empty() stay in force, not the `missing` ones
    // of the table.
    if (root.isMember("config") && !config.load(root["config"]))
        return false;
    if (root.isMember("scanners")) {
        const Json::Value &list = root["scanners"];
        if (!is_list(list))
            return false;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            auto s = std::make_shared<scanner>();
            if (!s->load(list[i]))
                return false;
            scanners.push_back(s);
        }
    }
    bool ok = true;
    // An absent counter starts at 0. A number beyond 64 bits clears `ok`, and the caller then
    // discards everything read so far.
    policy_index = read_int(root, "policy_index", 0, ok);
    return ok;
}

// Always returns false so that load can return the call directly. rename replaces an existing
// ".bad" file, so only the latest rejected one is kept.
bool profile::reject_file(const std::string &path, const std::string &reason)
{
    const std::string aside = path + ".bad";
    if (::rename(path.c_str(), aside.c_str()) == 0)
        report(path + " is unusable (" + reason + "); kept as " + aside + ", defaults used");
    else
        report(path + " is unusable (" + reason + "); cannot keep it as " + aside + ": " +
               std::strerror(errno) + "; defaults used");
    empty();
    return false;
}

bool profile::save(const char *path) const
{
    const std::string file = (path && *path) ? std::string(path) : get_default_profile();
    // Comes before the write, which needs the folder to exist when the profile is saved for the
    // first time.
    helper::create_file_directory(file.c_str());

    Json::Value root;
    to_value(root);
    const std::string text = styled_text(root);

    // Every user's scanner app saves this file in a shared folder: a failed
    // save leaves the previous profile intact, a link planted at the name is
    // replaced rather than written through, and where the folder takes no
    // new file the file is written in place.
    SaveFile::Shared how;
    // Asks for read and write permission for owner, group and others, as different accounts save
    // the same file.
    how.mode = 0666;
    QString error;
    if (!SaveFile::WriteShared(QFile::decodeName(QByteArray::fromStdString(file)), QByteArray::fromStdString(text),
                               how, &error)) {
        report(file + " cannot be written: " + error.toStdString());
        return false;
    }
    return true;
}

scanner_ptr profile::get_scanner(const char *name) const
{
    for (const scanner_ptr &s : scanners) {
        if (s && same_name(s->name, name))
            return s;
    }
    return scanner_ptr();
}

// An existing scanner is returned as it is, shared with the profile, and `existed` tells the two
// cases apart. The addition stays in memory until save is called.
scanner_ptr profile::add_scanner(const char *name, bool &existed)
{
    if (scanner_ptr found = get_scanner(name)) {
        existed = true;
        return found;
    }
    auto s = std::make_shared<scanner>();
    s->name = name ? name : "";
    // Gives the new scanner default last settings at once, so callers can use `last` without a
    // null test.
    s->last = std::make_shared<policy>();
    scanners.push_back(s);
    existed = false;
    return s;
}

void profile::remove_scanner(const char *name)
{
    for (auto it = scanners.begin(); it != scanners.end(); ++it) {
        if (*it && same_name((*it)->name, name)) {
            scanners.erase(it);
            // erase has invalidated the iterator, so the loop must not go on; of several scanners
            // with this name only the first is removed.
            return;
        }
    }
}

// Not a plain getter: each call advances the counter and writes the whole profile, other pending
// changes included, to the default file. From 0 it gives 1, then 2; a negative counter restarts at
// 1. The number is returned even if saving fails.
int profile::get_policy_index()
{
    policy_index = policy_index < 0 ? 1 : policy_index + 1;
    save(nullptr);
    return policy_index;
}

std::string profile::get_default_img(vexa_image_format format) const
{
    // Indexed by the numeric value of the format, so the order must follow the enumeration. A
    // value outside 0 to 5 yields a name without an extension.
    static const char *const extensions[] = {".jpg", ".png", ".bmp", ".tif", ".pdf", ".ofd"};
    const int index = static_cast<int>(format);
    const char *extension = (index >= 0 && index <= 5) ? extensions[index] : "";
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The time is UTC with a
    // resolution of one second, so two calls within the same second give the same name. At 25
    // characters for a four-digit year it fits the buffer easily.
    std::snprintf(name, sizeof name, "Telmor_%04d%02d%02d%02d%02d%02d%s", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, extension);
    return helper::combine_path_file(config.save_directory.c_str(), name);
}

// Leaves `version` as it is; load_tree relies on the value it finds there when a tree has no
// version key.
void profile::empty()
{
    config.empty();
    scanners.clear();
    policy_index = 0;
}

void profile::to_value(Json::Value &value) const
{
    Json::Value settings;
    config.to_value(settings);
    value["config"] = settings;
    Json::Value list;  // stays null when there are no scanners
    for (const scanner_ptr &s : scanners) {
        if (!s)
            continue;
        Json::Value item;
        s->to_value(item);
        list.append(item);
    }
    value["scanners"] = list;
    value["policy_index"] = policy_index;
    // Writes the constant rather than the member, so a saved file always carries the format this
    // code produces, whatever version was loaded.
    value["version"] = kProfileVersion;
}

// Goes through the copy constructor and so through the deep assignment; the clone shares no
// scanner with this profile.
std::shared_ptr<profile> profile::clone() const
{
    return std::make_shared<profile>(*this);
}

}  // namespace vexa
