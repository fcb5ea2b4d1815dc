// Stand-in for the vendor scanner backend module "sane-telmor-k382.so".
//
// It exports the thirteen SANE entry points under the prefix
// "sane_telmor_k382_" and the option layout the scan thread relies on, and
// serves pages from image files, so the scan engine, its tests and the
// scanner application can run where no scanner is attached.
//
// Configuration: the file "sane-telmor-k382.conf" in the folder that holds
// this module, read at every init. One directive per line; '#' starts a
// comment; a value with blanks goes in double quotes; relative file names are
// taken from the module's folder.
//
//   device NAME VENDOR MODEL [TYPE] [adf] [jpeg|raw]
//       One scanner, listed in file order. "adf": it has a document feeder.
//       A model containing a ZQ family name ("KR8850 Pro", "KR8850-Pro",
//       "KR7750") delivers JPEG pages unless "raw" is given; "jpeg" makes any
//       model deliver JPEG.
//   page FILE            one sheet in the feeder; a feeder job delivers all, in order
//   flatbed FILE         the sheet on the glass (default: the first page; none: white)
//   log FILE             call log, one line per call: "<call> <details> = <status>",
//                        and "VIOLATION <what>" for two calls that overlap or a call
//                        outside init..exit
//   block BYTES          most bytes one read delivers (default: as many as asked)
//   delay MS             every read waits this long first (a slow scanner)
//   hotplug              every listing reads the device lines and the "devices" and
//                        "nodevices" faults of this file again, like scanners being
//                        plugged in or removed while the program runs
//   fault KIND [STATUS] [page=N] [after=BYTES] [option=I] [ms=T]
//       init STATUS             init fails
//       devices STATUS          listing fails
//       nodevices               listing finds nothing
//       open STATUS             open fails
//       option STATUS option=I  setting option I fails
//       start STATUS            start fails (7 no documents, 6 jammed, ...)
//       parameters STATUS       get_parameters fails
//       read STATUS page=N after=B     a read fails once page N delivered B bytes
//       pagequery STATUS page=N after=B  option 1001 fails there
//       short page=N after=B    page N ends after B bytes
//       stall page=N after=B ms=T      there every read blocks up to T ms
//                               (default 20) or until a cancel, and delivers nothing;
//                               the log says "stall begins" as each such read waits
//       throw page=N after=B    a read throws a C++ exception there
//       unflagged page=N        option 1001 does not mark page N's first block
//       bigframe                get_parameters announces 65536 x 21846 pixels
//                               (just over 4 GiB of RGB); the data stays the scan area's
//       page=-1 (the default) means any page; after= defaults to 0.
//
// Page files: binary PPM (P6) and PGM (P5) with maxval 255, and JPEG. A raw
// device scales the sheet (nearest pixel) to the scan area at the requested
// resolution and delivers it as "COLOR" packed RGB, "GRAY" one byte per pixel,
// or "BINARY" one bit per pixel (1 black), rows top to bottom. A JPEG device
// delivers a JPEG sheet unchanged and encodes a PPM/PGM sheet of the scan
// area's size.
//
// Options: 3 mode text, 4 resolution (50..1200 dpi), 5 and 6 any integer,
// 8/9/10/11 scan area in millimetres (x up to 216, y up to 356), 13 source
// ("Flatbed", "Automatic Document Feeder" only with a feeder, "Auto Select"),
// 1000 set with no value before a job, 1001 get: info 9 when the block just
// read is the first of a page, 1002 get: info 1 when a feeder is present.
// A job's reads return SANE_STATUS_EOF after the last page.

#include "modulefolder.h"

#include <sane/sane.h>

#include <dlfcn.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Device {
    std::string name, vendor, model, type;
    bool adf = false;
    bool jpeg = false;
};

struct Fault {
    std::string kind;
    int status = SANE_STATUS_GOOD;
    int page = -1;
    long long after = 0;
    int option = -1;
    int ms = 20;
};

struct Config {
    std::vector<Device> devices;
    std::vector<std::string> pages;
    std::string flatbed;
    std::string log;
    long long block = 0;
    int delayMs = 0;
    bool hotplug = false;
    std::vector<Fault> faults;

    const Fault *find(const char *kind) const
    {
        for (const Fault &f : faults)
            if (f.kind == kind)
                return &f;
        return nullptr;
    }
};

enum class JobState { Idle, Scanning, Ended, Cancelled };

struct Scanner {
    Device device;
    std::string mode = "COLOR";
    std::string source = "Flatbed";
    int resolution = 200;
    int opt5 = 3;
    int opt6 = 3;
    int area[4] = {0, 0, 216, 297};  // tl-x, tl-y, br-x, br-y in millimetres
    bool resetSeen = false;

    JobState state = JobState::Idle;
    bool jpegJob = false;
    SANE_Parameters params{};
    std::vector<std::string> sheets;
    int page = -1;  // page being delivered, -1 before the first
    std::vector<unsigned char> data;
    size_t offset = 0;
    bool startPending = false;
    bool lastStartedPage = false;
    SANE_Status ended = SANE_STATUS_GOOD;  // sticky status after a read fault
};

// ---- process state --------------------------------------------------------

std::mutex g_state;  // guards everything below; not the overlap check
Config g_config;
bool g_initialised = false;
std::string g_folder;
FILE *g_log = nullptr;
std::vector<std::unique_ptr<Scanner>> g_open;
std::vector<SANE_Device *> g_listed;  // the last listing, freed at the next

std::mutex g_cancelMutex;
std::condition_variable g_cancelSignal;
std::atomic<bool> g_cancelArrived{false};

std::mutex g_callsMutex;                // guards g_activeCalls only
std::vector<const char *> g_activeCalls;  // the entry points running now

void logLine(const std::string &line)
{
    static std::mutex logMutex;
    std::lock_guard<std::mutex> lock(logMutex);
    if (g_log) {
        std::fprintf(g_log, "%s\n", line.c_str());
        std::fflush(g_log);
    }
}

// Every entry point holds one of these: a second call that arrives while one
// is running is recorded, since the vendor backend is not reentrant. The one
// overlap SANE allows is a cancel that arrives while a read runs.
struct CallGuard {
    explicit CallGuard(const char *call, bool needsInit = true) : m_call(call)
    {
        {
            std::lock_guard<std::mutex> lock(g_callsMutex);
            const bool cancelDuringRead = g_activeCalls.size() == 1 && std::strcmp(call, "cancel") == 0 &&
                                          std::strcmp(g_activeCalls.front(), "read") == 0;
            if (!g_activeCalls.empty() && !cancelDuringRead)
                logLine(std::string("VIOLATION overlap: ") + call + " while " + g_activeCalls.front());
            g_activeCalls.push_back(call);
        }
        if (needsInit) {
            std::lock_guard<std::mutex> lock(g_state);
            if (!g_initialised)
                logLine(std::string("VIOLATION not initialised: ") + call);
        }
    }
    ~CallGuard()
    {
        std::lock_guard<std::mutex> lock(g_callsMutex);
        g_activeCalls.erase(std::find(g_activeCalls.begin(), g_activeCalls.end(), m_call));
    }

    const char *m_call;
};

std::string moduleFolder()
{
    return moduleFolderOf(reinterpret_cast<void *>(&moduleFolder));
}

std::string resolvePath(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return name;
    return g_folder + "/" + name;
}

bool isZqModel(const std::string &model)
{
    for (const char *zq : {"KR8850 Pro", "KR8850-Pro", "KR7750"})
        if (model.find(zq) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> splitWords(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string word;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                end = line.size();
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

Config readConfig(const std::string &path)
{
    Config config;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = splitWords(line);
        if (w.empty())
            continue;
        const std::string &key = w[0];
        if (key == "device" && w.size() >= 4) {
            Device d;
            d.name = w[1];
            d.vendor = w[2];
            d.model = w[3];
            d.type = "flatbed scanner";
            d.jpeg = isZqModel(d.model);
            for (size_t i = 4; i < w.size(); ++i) {
                if (w[i] == "adf")
                    d.adf = true;
                else if (w[i] == "jpeg")
                    d.jpeg = true;
                else if (w[i] == "raw")
                    d.jpeg = false;
                else
                    d.type = w[i];
            }
            config.devices.push_back(d);
        } else if (key == "page" && w.size() >= 2) {
            config.pages.push_back(resolvePath(w[1]));
        } else if (key == "flatbed" && w.size() >= 2) {
            config.flatbed = resolvePath(w[1]);
        } else if (key == "log" && w.size() >= 2) {
            config.log = resolvePath(w[1]);
        } else if (key == "block" && w.size() >= 2) {
            config.block = std::atoll(w[1].c_str());
        } else if (key == "delay" && w.size() >= 2) {
            config.delayMs = std::atoi(w[1].c_str());
        } else if (key == "hotplug") {
            config.hotplug = true;
        } else if (key == "fault" && w.size() >= 2) {
            Fault f;
            f.kind = w[1];
            for (size_t i = 2; i < w.size(); ++i) {
                const std::string &a = w[i];
                if (a.rfind("page=", 0) == 0)
                    f.page = std::atoi(a.c_str() + 5);
                else if (a.rfind("after=", 0) == 0)
                    f.after = std::atoll(a.c_str() + 6);
                else if (a.rfind("option=", 0) == 0)
                    f.option = std::atoi(a.c_str() + 7);
                else if (a.rfind("ms=", 0) == 0)
                    f.ms = std::atoi(a.c_str() + 3);
                else
                    f.status = std::atoi(a.c_str());
            }
            config.faults.push_back(f);
        }
    }
    return config;
}

// ---- images ---------------------------------------------------------------

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 gray, 3 RGB
    std::vector<unsigned char> pixels;
};

bool readFile(const std::string &path, std::vector<unsigned char> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool isJpeg(const std::vector<unsigned char> &bytes)
{
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool decodePnm(const std::vector<unsigned char> &bytes, Image &image)
{
    if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    image.channels = bytes[1] == '6' ? 3 : 1;
    size_t pos = 2;
    long values[3];
    for (long &value : values) {
        for (;;) {
            while (pos < bytes.size() && std::isspace(bytes[pos]))
                ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        value = 0;
        size_t digits = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos]) && digits < 9) {
            value = value * 10 + (bytes[pos++] - '0');
            ++digits;
        }
        if (digits == 0)
            return false;
    }
    ++pos;  // the one blank before the pixels
    if (values[0] <= 0 || values[1] <= 0 || values[2] != 255 || values[0] > 65535 || values[1] > 65535)
        return false;
    image.width = static_cast<int>(values[0]);
    image.height = static_cast<int>(values[1]);
    size_t size = size_t(image.width) * size_t(image.height) * size_t(image.channels);
    if (pos > bytes.size() || bytes.size() - pos < size)
        return false;
    image.pixels.assign(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + size));
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

bool decodeJpeg(const std::vector<unsigned char> &bytes, Image &image)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    jpeg_create_decompress(&info);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.channels = info.output_components;
    image.pixels.resize(size_t(image.width) * size_t(image.height) * size_t(image.channels));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + size_t(info.output_scanline) * size_t(image.width) * size_t(image.channels);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool encodeJpeg(const std::vector<unsigned char> &pixels, int width, int height, int channels,
                std::vector<unsigned char> &out)
{
    jpeg_compress_struct info;
    JpegError err;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    jpeg_create_compress(&info);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(pixels.data()) + size_t(info.next_scanline) * size_t(width) * size_t(channels);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

bool loadImage(const std::string &path, std::vector<unsigned char> &bytes, Image &image)
{
    if (!readFile(path, bytes))
        return false;
    return isJpeg(bytes) ? decodeJpeg(bytes, image) : decodePnm(bytes, image);
}

// The sheet scaled to the page size, in the job's mode.
std::vector<unsigned char> renderPage(const Image &sheet, const SANE_Parameters &p, const std::string &mode)
{
    const int w = p.pixels_per_line;
    const int h = p.lines;
    std::vector<unsigned char> out(size_t(p.bytes_per_line) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const int sy = int(int64_t(y) * sheet.height / h);
        unsigned char *row = out.data() + size_t(y) * size_t(p.bytes_per_line);
        for (int x = 0; x < w; ++x) {
            const int sx = int(int64_t(x) * sheet.width / w);
            const unsigned char *px = sheet.pixels.data() + (size_t(sy) * size_t(sheet.width) + size_t(sx)) * size_t(sheet.channels);
            unsigned char r = px[0], g = px[0], b = px[0];
            if (sheet.channels == 3) {
                g = px[1];
                b = px[2];
            }
            const unsigned char gray = static_cast<unsigned char>((299 * r + 587 * g + 114 * b) / 1000);
            if (mode == "COLOR") {
                row[3 * x] = r;
                row[3 * x + 1] = g;
                row[3 * x + 2] = b;
            } else if (mode == "GRAY") {
                row[x] = gray;
            } else if (gray < 128) {
                row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    return out;
}

SANE_Parameters paramsFor(const Scanner &s)
{
    SANE_Parameters p{};
    const int64_t wmm = std::max(0, s.area[2] - s.area[0]);
    const int64_t hmm = std::max(0, s.area[3] - s.area[1]);
    p.pixels_per_line = static_cast<SANE_Int>(wmm * s.resolution * 10 / 254);
    p.lines = static_cast<SANE_Int>(hmm * s.resolution * 10 / 254);
    p.last_frame = SANE_TRUE;
    if (s.mode == "COLOR") {
        p.format = SANE_FRAME_RGB;
        p.depth = 8;
        p.bytes_per_line = p.pixels_per_line * 3;
    } else if (s.mode == "GRAY") {
        p.format = SANE_FRAME_GRAY;
        p.depth = 8;
        p.bytes_per_line = p.pixels_per_line;
    } else {
        p.format = SANE_FRAME_GRAY;
        p.depth = 1;
        p.bytes_per_line = (p.pixels_per_line + 7) / 8;
    }
    return p;
}

// Builds the bytes of page `index` of the job; false when its sheet is unusable.
bool preparePage(Scanner &s, int index)
{
    s.data.clear();
    s.offset = 0;
    std::vector<unsigned char> bytes;
    Image sheet;
    const std::string &path = s.sheets[size_t(index)];
    if (path.empty()) {
        sheet.width = sheet.height = sheet.channels = 1;
        sheet.pixels = {255};
    } else if (!loadImage(path, bytes, sheet)) {
        logLine("sheet unusable: " + path);
        return false;
    }
    if (s.jpegJob) {
        if (isJpeg(bytes))
            s.data = bytes;
        else if (!encodeJpeg(renderPage(sheet, s.params, s.mode == "COLOR" ? "COLOR" : "GRAY"),
                             s.params.pixels_per_line, s.params.lines, s.mode == "COLOR" ? 3 : 1, s.data))
            return false;
    } else {
        s.data = renderPage(sheet, s.params, s.mode);
    }
    if (const Fault *f = g_config.find("short"))
        if (f->page < 0 || f->page == index)
            s.data.resize(std::min<size_t>(s.data.size(), size_t(std::max<long long>(0, f->after))));
    return true;
}

// The fault of `kind` that applies where the job stands: the page being
// delivered and its bytes so far, or the start of the next page once the
// current one is exhausted.
const Fault *faultAt(const char *kind, const Scanner &s)
{
    int page = s.page;
    long long offset = static_cast<long long>(s.offset);
    if (page < 0 || (!s.startPending && s.offset >= s.data.size() && kind != std::string("pagequery"))) {
        ++page;
        offset = 0;
    }
    for (const Fault &f : g_config.faults)
        if (f.kind == kind && (f.page < 0 || f.page == page) && offset >= f.after)
            return &f;
    return nullptr;
}

Scanner *scannerOf(SANE_Handle handle)
{
    for (auto &s : g_open)
        if (s.get() == handle)
            return s.get();
    return nullptr;
}

void freeListing()
{
    for (SANE_Device *d : g_listed) {
        std::free(const_cast<char *>(d->name));
        std::free(const_cast<char *>(d->vendor));
        std::free(const_cast<char *>(d->model));
        std::free(const_cast<char *>(d->type));
        delete d;
    }
    g_listed.clear();
}

std::string statusText(SANE_Status status)
{
    return std::to_string(static_cast<int>(status));
}

const SANE_Option_Descriptor *descriptorOf(SANE_Int option)
{
    static const SANE_String_Const modes[] = {"BINARY", "GRAY", "COLOR", nullptr};
    static const SANE_String_Const sources[] = {"Flatbed", "Automatic Document Feeder", "Auto Select", nullptr};
    static const SANE_Range dpi = {50, 1200, 1};
    static const SANE_Range width = {0, 216, 1};
    static const SANE_Range height = {0, 356, 1};
    auto make = [](const char *name, SANE_Value_Type type, SANE_Unit unit, SANE_Constraint_Type ct, const void *c) {
        SANE_Option_Descriptor d{};
        d.name = name;
        d.title = name;
        d.desc = name;
        d.type = type;
        d.unit = unit;
        d.size = type == SANE_TYPE_STRING ? 32 : static_cast<SANE_Int>(sizeof(SANE_Word));
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        d.constraint_type = ct;
        d.constraint.range = static_cast<const SANE_Range *>(c);
        return d;
    };
    static const SANE_Option_Descriptor table[] = {
        make("", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("", SANE_TYPE_GROUP, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("", SANE_TYPE_GROUP, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("mode", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST, modes),
        make("resolution", SANE_TYPE_INT, SANE_UNIT_DPI, SANE_CONSTRAINT_RANGE, &dpi),
        make("option-5", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("option-6", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("", SANE_TYPE_GROUP, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("tl-x", SANE_TYPE_INT, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE, &width),
        make("tl-y", SANE_TYPE_INT, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE, &height),
        make("br-x", SANE_TYPE_INT, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE, &width),
        make("br-y", SANE_TYPE_INT, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE, &height),
        make("", SANE_TYPE_GROUP, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE, nullptr),
        make("source", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST, sources),
    };
    if (option < 0 || option >= static_cast<SANE_Int>(sizeof(table) / sizeof(table[0])))
        return nullptr;
    return &table[option];
}

}  // namespace

// ---- the thirteen entry points ---------------------------------------------

EXPORT SANE_Status sane_telmor_k382_init(SANE_Int *version_code, SANE_Auth_Callback)
{
    CallGuard guard("init", false);
    std::lock_guard<std::mutex> lock(g_state);
    if (g_initialised)
        logLine("VIOLATION init while initialised");
    g_folder = moduleFolder();
    g_config = readConfig(g_folder + "/sane-telmor-k382.conf");
    if (g_log)
        std::fclose(g_log);
    g_log = g_config.log.empty() ? nullptr : std::fopen(g_config.log.c_str(), "a");
    if (version_code)
        *version_code = SANE_VERSION_CODE(1, 0, 1);
    if (const Fault *f = g_config.find("init")) {
        logLine("init = " + statusText(SANE_Status(f->status)));
        // No exit follows a failed init.
        if (g_log) {
            std::fclose(g_log);
            g_log = nullptr;
        }
        return SANE_Status(f->status);
    }
    g_initialised = true;
    logLine("init devices=" + std::to_string(g_config.devices.size()) + " pages=" +
            std::to_string(g_config.pages.size()) + " = 0");
    return SANE_STATUS_GOOD;
}

EXPORT void sane_telmor_k382_exit()
{
    CallGuard guard("exit");
    std::lock_guard<std::mutex> lock(g_state);
    g_open.clear();
    freeListing();
    logLine("exit");
    g_initialised = false;
    if (g_log) {
        std::fclose(g_log);
        g_log = nullptr;
    }
}

EXPORT SANE_Status sane_telmor_k382_get_devices(const SANE_Device ***device_list, SANE_Bool local_only)
{
    CallGuard guard("get_devices");
    std::lock_guard<std::mutex> lock(g_state);
    // Like a real backend, the previous listing's records are freed now.
    freeListing();
    static std::vector<const SANE_Device *> array;
    array.clear();
    if (g_config.hotplug) {
        Config now = readConfig(g_folder + "/sane-telmor-k382.conf");
        g_config.devices = now.devices;
        auto listingFault = [](const Fault &f) { return f.kind == "devices" || f.kind == "nodevices"; };
        g_config.faults.erase(std::remove_if(g_config.faults.begin(), g_config.faults.end(), listingFault),
                              g_config.faults.end());
        for (const Fault &f : now.faults)
            if (listingFault(f))
                g_config.faults.push_back(f);
    }
    SANE_Status status = SANE_STATUS_GOOD;
    if (const Fault *f = g_config.find("devices")) {
        status = SANE_Status(f->status);
    } else if (!g_config.find("nodevices")) {
        for (const Device &d : g_config.devices) {
            SANE_Device *rec = new SANE_Device;
            rec->name = strdup(d.name.c_str());
            rec->vendor = strdup(d.vendor.c_str());
            rec->model = strdup(d.model.c_str());
            rec->type = strdup(d.type.c_str());
            g_listed.push_back(rec);
            array.push_back(rec);
        }
    }
    array.push_back(nullptr);
    if (device_list)
        *device_list = status == SANE_STATUS_GOOD ? array.data() : nullptr;
    logLine("get_devices local_only=" + std::to_string(local_only) + " count=" + std::to_string(array.size() - 1) +
            " = " + statusText(status));
    return status;
}

EXPORT SANE_Status sane_telmor_k382_open(SANE_String_Const name, SANE_Handle *handle)
{
    CallGuard guard("open");
    std::lock_guard<std::mutex> lock(g_state);
    SANE_Status status = SANE_STATUS_INVAL;
    const std::string wanted = name ? name : "";
    if (const Fault *f = g_config.find("open")) {
        status = SANE_Status(f->status);
    } else {
        for (const Device &d : g_config.devices) {
            if (wanted.empty() || d.name == wanted) {
                auto s = std::make_unique<Scanner>();
                s->device = d;
                if (handle)
                    *handle = s.get();
                g_open.push_back(std::move(s));
                status = SANE_STATUS_GOOD;
                break;
            }
        }
    }
    logLine("open name=" + wanted + " = " + statusText(status));
    return status;
}

EXPORT void sane_telmor_k382_close(SANE_Handle handle)
{
    CallGuard guard("close");
    std::lock_guard<std::mutex> lock(g_state);
    auto it = std::find_if(g_open.begin(), g_open.end(), [&](const auto &s) { return s.get() == handle; });
    if (it == g_open.end()) {
        logLine("VIOLATION close of an unknown handle");
        return;
    }
    logLine("close name=" + (*it)->device.name);
    g_open.erase(it);
}

EXPORT const SANE_Option_Descriptor *sane_telmor_k382_get_option_descriptor(SANE_Handle, SANE_Int option)
{
    CallGuard guard("get_option_descriptor");
    logLine("get_option_descriptor option=" + std::to_string(option));
    return descriptorOf(option);
}

EXPORT SANE_Status sane_telmor_k382_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                   void *value, SANE_Int *info)
{
    CallGuard guard("control_option");
    std::lock_guard<std::mutex> lock(g_state);
    Scanner *s = scannerOf(handle);
    std::string detail = "option=" + std::to_string(option) +
                         (action == SANE_ACTION_GET_VALUE ? " get" : action == SANE_ACTION_SET_VALUE ? " set" : " auto");
    auto done = [&](SANE_Status status) {
        logLine("control_option " + detail + " = " + statusText(status));
        return status;
    };
    if (!s)
        return done(SANE_STATUS_INVAL);
    for (const Fault &f : g_config.faults)
        if (f.kind == "option" && f.option == option && action == SANE_ACTION_SET_VALUE)
            return done(SANE_Status(f.status));

    if (action == SANE_ACTION_GET_VALUE) {
        switch (option) {
        case 1001:
            if (const Fault *f = faultAt("pagequery", *s))
                return done(SANE_Status(f->status));
            if (info)
                *info = s->lastStartedPage ? 9 : 0;
            detail += " info=" + std::to_string(s->lastStartedPage ? 9 : 0);
            return done(SANE_STATUS_GOOD);
        case 1002:
            if (info)
                *info = s->device.adf ? 1 : 0;
            detail += " info=" + std::to_string(s->device.adf ? 1 : 0);
            return done(SANE_STATUS_GOOD);
        case 0:
            if (value)
                *static_cast<SANE_Int *>(value) = 14;
            return done(SANE_STATUS_GOOD);
        case 3:
        case 13:
            if (value)
                std::snprintf(static_cast<char *>(value), 32, "%s", (option == 3 ? s->mode : s->source).c_str());
            return done(SANE_STATUS_GOOD);
        case 4:
            if (value)
                *static_cast<SANE_Int *>(value) = s->resolution;
            return done(SANE_STATUS_GOOD);
        case 8:
        case 9:
        case 10:
        case 11:
            if (value)
                *static_cast<SANE_Int *>(value) = s->area[option - 8];
            return done(SANE_STATUS_GOOD);
        default:
            return done(SANE_STATUS_INVAL);
        }
    }
    if (action != SANE_ACTION_SET_VALUE)
        return done(SANE_STATUS_INVAL);
    if (s->state == JobState::Scanning)
        return done(SANE_STATUS_DEVICE_BUSY);

    if (option == 1000) {
        s->resetSeen = true;
        detail += value ? " value=given" : " value=null";
        return done(SANE_STATUS_GOOD);
    }
    if (!value)
        return done(SANE_STATUS_INVAL);
    if (option == 3 || option == 13) {
        char *text = static_cast<char *>(value);
        std::string v(text, strnlen(text, 64));
        detail += " value=\"" + v + "\"";
        if (option == 3) {
            if (v != "BINARY" && v != "GRAY" && v != "COLOR")
                return done(SANE_STATUS_INVAL);
            s->mode = v;
        } else {
            if (v != "Flatbed" && v != "Automatic Document Feeder" && v != "Auto Select")
                return done(SANE_STATUS_INVAL);
            if (v == "Automatic Document Feeder" && !s->device.adf)
                return done(SANE_STATUS_INVAL);
            s->source = v;
        }
        // SANE allows a backend to write the value it settled on back.
        std::memcpy(text, v.c_str(), v.size() + 1);
        return done(SANE_STATUS_GOOD);
    }
    const SANE_Int v = *static_cast<SANE_Int *>(value);
    detail += " value=" + std::to_string(v);
    switch (option) {
    case 4:
        if (v < 50 || v > 1200)
            return done(SANE_STATUS_INVAL);
        s->resolution = v;
        return done(SANE_STATUS_GOOD);
    case 5:
        s->opt5 = v;
        return done(SANE_STATUS_GOOD);
    case 6:
        s->opt6 = v;
        return done(SANE_STATUS_GOOD);
    case 8:
    case 9:
    case 10:
    case 11:
        if (v < 0 || v > (option % 2 == 0 ? 216 : 356))
            return done(SANE_STATUS_INVAL);
        s->area[option - 8] = v;
        return done(SANE_STATUS_GOOD);
    default:
        return done(SANE_STATUS_INVAL);
    }
}

EXPORT SANE_Status sane_telmor_k382_get_parameters(SANE_Handle handle, SANE_Parameters *params)
{
    CallGuard guard("get_parameters");
    std::lock_guard<std::mutex> lock(g_state);
    Scanner *s = scannerOf(handle);
    SANE_Status status = SANE_STATUS_GOOD;
    if (!s || !params) {
        status = SANE_STATUS_INVAL;
    } else if (const Fault *f = g_config.find("parameters")) {
        status = SANE_Status(f->status);
    } else {
        *params = s->state == JobState::Idle ? paramsFor(*s) : s->params;
        if (g_config.find("bigframe")) {
            params->pixels_per_line = 65536;
            params->lines = 21846;
            params->bytes_per_line = 65536 * 3;
        }
    }
    std::string detail;
    if (status == SANE_STATUS_GOOD)
        detail = " ppl=" + std::to_string(params->pixels_per_line) + " lines=" + std::to_string(params->lines) +
                 " bpl=" + std::to_string(params->bytes_per_line) + " depth=" + std::to_string(params->depth);
    logLine("get_parameters" + detail + " = " + statusText(status));
    return status;
}

EXPORT SANE_Status sane_telmor_k382_start(SANE_Handle handle)
{
    CallGuard guard("start");
    std::lock_guard<std::mutex> lock(g_state);
    Scanner *s = scannerOf(handle);
    auto done = [&](SANE_Status status, const std::string &detail = std::string()) {
        logLine("start" + detail + " = " + statusText(status));
        return status;
    };
    if (!s)
        return done(SANE_STATUS_INVAL);
    if (s->state == JobState::Scanning || s->state == JobState::Ended)
        return done(SANE_STATUS_DEVICE_BUSY);
    if (const Fault *f = g_config.find("start"))
        return done(SANE_Status(f->status));
    SANE_Parameters p = paramsFor(*s);
    if (p.pixels_per_line <= 0 || p.lines <= 0)
        return done(SANE_STATUS_INVAL);

    bool feeder = s->source == "Automatic Document Feeder" ||
                  (s->source == "Auto Select" && s->device.adf && !g_config.pages.empty());
    s->sheets.clear();
    if (feeder) {
        if (g_config.pages.empty())
            return done(SANE_STATUS_NO_DOCS, " source=feeder");
        s->sheets = g_config.pages;
    } else {
        s->sheets.push_back(!g_config.flatbed.empty() ? g_config.flatbed
                                                      : (g_config.pages.empty() ? std::string() : g_config.pages[0]));
    }
    s->params = p;
    s->jpegJob = s->device.jpeg;
    s->state = JobState::Scanning;
    s->page = -1;
    s->data.clear();
    s->offset = 0;
    s->startPending = false;
    s->lastStartedPage = false;
    s->ended = SANE_STATUS_GOOD;
    g_cancelArrived = false;
    std::string detail = " mode=" + s->mode + " source=\"" + s->source + "\" dpi=" + std::to_string(s->resolution) +
                         " opt5=" + std::to_string(s->opt5) + " opt6=" + std::to_string(s->opt6) +
                         " area=" + std::to_string(s->area[0]) + "," + std::to_string(s->area[1]) + "," +
                         std::to_string(s->area[2]) + "," + std::to_string(s->area[3]) +
                         " reset=" + (s->resetSeen ? "1" : "0") + " sheets=" + std::to_string(s->sheets.size()) +
                         (s->jpegJob ? " data=jpeg" : " data=raw");
    s->resetSeen = false;
    return done(SANE_STATUS_GOOD, detail);
}

EXPORT SANE_Status sane_telmor_k382_read(SANE_Handle handle, SANE_Byte *data, SANE_Int max_length, SANE_Int *length)
{
    CallGuard guard("read");
    if (length)
        *length = 0;
    int delay = 0;
    int stallMs = 0;
    {
        std::lock_guard<std::mutex> lock(g_state);
        Scanner *s = scannerOf(handle);
        if (!s || !data || !length || max_length < 0) {
            logLine("read = " + statusText(SANE_STATUS_INVAL));
            return SANE_STATUS_INVAL;
        }
        s->lastStartedPage = false;
        if (s->state == JobState::Cancelled) {
            logLine("read = 2");
            return SANE_STATUS_CANCELLED;
        }
        if (s->state == JobState::Ended) {
            SANE_Status status = s->ended != SANE_STATUS_GOOD ? s->ended : SANE_STATUS_EOF;
            logLine("read = " + statusText(status));
            return status;
        }
        if (s->state != JobState::Scanning) {
            logLine("read = " + statusText(SANE_STATUS_INVAL));
            return SANE_STATUS_INVAL;
        }
        if (const Fault *f = faultAt("throw", *s)) {
            (void)f;
            logLine("read throws");
            throw std::runtime_error("fake backend read fault");
        }
        if (const Fault *f = faultAt("read", *s)) {
            s->state = JobState::Ended;
            s->ended = SANE_Status(f->status);
            logLine("read page=" + std::to_string(s->page) + " = " + statusText(s->ended));
            return s->ended;
        }
        if (const Fault *f = faultAt("stall", *s))
            stallMs = std::max(1, f->ms);
        delay = g_config.delayMs;
    }

    if (stallMs > 0) {
        // Delivers nothing; a cancel that arrives meanwhile ends the wait.
        logLine("stall begins");
        std::unique_lock<std::mutex> wait(g_cancelMutex);
        g_cancelSignal.wait_for(wait, std::chrono::milliseconds(stallMs), [] { return g_cancelArrived.load(); });
        std::lock_guard<std::mutex> lock(g_state);
        Scanner *s = scannerOf(handle);
        bool cancelled = s && s->state == JobState::Cancelled;
        logLine(std::string("read stalled = ") + (cancelled ? "2" : "0"));
        return cancelled ? SANE_STATUS_CANCELLED : SANE_STATUS_GOOD;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    std::lock_guard<std::mutex> lock(g_state);
    Scanner *s = scannerOf(handle);
    if (!s || s->state != JobState::Scanning) {
        logLine("read = 2");
        return SANE_STATUS_CANCELLED;
    }
    if (s->page < 0 || (!s->startPending && s->offset >= s->data.size())) {
        if (s->page + 1 >= static_cast<int>(s->sheets.size())) {
            s->state = JobState::Ended;
            logLine("read = 5");
            return SANE_STATUS_EOF;
        }
        ++s->page;
        if (!preparePage(*s, s->page)) {
            s->state = JobState::Ended;
            s->ended = SANE_STATUS_IO_ERROR;
            logLine("read page=" + std::to_string(s->page) + " = 9");
            return SANE_STATUS_IO_ERROR;
        }
        s->startPending = true;
    }
    long long n = std::min<long long>(max_length, static_cast<long long>(s->data.size() - s->offset));
    if (g_config.block > 0)
        n = std::min(n, g_config.block);
    std::memcpy(data, s->data.data() + s->offset, size_t(n));
    s->offset += size_t(n);
    *length = static_cast<SANE_Int>(n);
    if (s->startPending) {
        s->lastStartedPage = !faultAt("unflagged", *s);
        s->startPending = false;
    }
    logLine("read page=" + std::to_string(s->page) + " len=" + std::to_string(n) +
            (s->lastStartedPage ? " first" : "") + " = 0");
    return SANE_STATUS_GOOD;
}

namespace {

[[maybe_unused]] void cancelJob(SANE_Handle handle)
{
    CallGuard guard("cancel");
    {
        std::lock_guard<std::mutex> lock(g_state);
        Scanner *s = scannerOf(handle);
        if (!s) {
            logLine("cancel of an unknown handle");
            return;
        }
        // A cancel ends the job: reads answer SANE_STATUS_CANCELLED until the
        // next start; a cancel after the end of a job only ends it.
        const char *was = s->state == JobState::Scanning    ? "scanning"
                          : s->state == JobState::Ended     ? "ended"
                          : s->state == JobState::Cancelled ? "cancelled"
                                                            : "idle";
        if (s->state == JobState::Scanning)
            s->state = JobState::Cancelled;
        else if (s->state == JobState::Ended)
            s->state = JobState::Idle;
        logLine(std::string("cancel was=") + was);
    }
    {
        std::lock_guard<std::mutex> wait(g_cancelMutex);
        g_cancelArrived = true;
    }
    g_cancelSignal.notify_all();
}

}  // namespace

// The partial build lacks this one entry point, like a broken vendor install.
#ifndef FAKESANE_WITHOUT_CANCEL
EXPORT void sane_telmor_k382_cancel(SANE_Handle handle)
{
    cancelJob(handle);
}
#endif

EXPORT SANE_Status sane_telmor_k382_set_io_mode(SANE_Handle, SANE_Bool non_blocking)
{
    CallGuard guard("set_io_mode");
    logLine("set_io_mode non_blocking=" + std::to_string(non_blocking) + " = 0");
    return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

EXPORT SANE_Status sane_telmor_k382_get_select_fd(SANE_Handle, SANE_Int *)
{
    CallGuard guard("get_select_fd");
    logLine("get_select_fd = " + statusText(SANE_STATUS_UNSUPPORTED));
    return SANE_STATUS_UNSUPPORTED;
}
