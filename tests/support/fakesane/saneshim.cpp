// A second stand-in for the vendor backend module: SANE's own "test" backend
// behind the vendor's prefixed entry points and option layout. It is a real
// backend with its own reader, so the scan thread's data path runs against
// code that is not ours.
//
// Translation: option 3 sets "mode" ("GRAY" -> "Gray" depth 8, "COLOR" ->
// "Color" depth 8, "BINARY" -> "Gray" depth 1), 4 "resolution", 8..11 "tl-x",
// "tl-y", "br-x", "br-y" (millimetres), 13 "source" ("Auto Select" ->
// "Flatbed"); 5, 6 and 1000 are accepted and ignored. 1001 answers 9 for the
// first block of each frame, 1002 answers 1 when the backend offers a feeder.
// A feeder job starts the next frame itself after each end of frame and
// reports SANE_STATUS_EOF when the feeder is empty, as the vendor backend does.
//
// Calls that overlap, or come outside init..exit, are written as
// "VIOLATION ..." lines to "saneshim.log" beside this module.

#include "modulefolder.h"

#include <sane/sane.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

// C linkage keeps the entry point names unmangled so that a loader can look them up by name, and
// default visibility keeps them exported even when the module is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Table of the test backend's entry points, filled by bind() during init. The other entry points
// call through it without checking, so a successful init has to come first.
struct Backend {
    SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*get_devices)(const SANE_Device ***, SANE_Bool);
    SANE_Status (*open)(SANE_String_Const, SANE_Handle *);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor *(*get_option_descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *);
    SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters *);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *);
    void (*cancel)(SANE_Handle);
    SANE_Status (*set_io_mode)(SANE_Handle, SANE_Bool);
    SANE_Status (*get_select_fd)(SANE_Handle, SANE_Int *);
};

Backend g_backend;
// Stays set after exit, so a later init reuses the loaded library.
void *g_library = nullptr;
// True from a successful init until exit. CallGuard reads it to report calls outside that span; it
// does not stop them.
bool g_initialised = false;
FILE *g_log = nullptr;
// Number of entry points running now, counted across threads, hence atomic.
std::atomic<int> g_active{0};

struct Shim {
    // The real backend's handle. Callers hold the address of g_shim instead, and the entry points
    // ignore the handle passed in and use this one.
    SANE_Handle inner = nullptr;
    // Set through option 13; makes read() go on to the next sheet at an end of frame.
    bool feeder = false;
    // A frame has started but none of its data has been handed out yet.
    bool firstPending = false;
    // The latest read() delivered the first block of a frame; this is what option 1001 reports.
    bool lastStarted = false;
    // The job has reported its end, so further reads answer EOF without calling the backend until
    // the next start().
    bool ended = false;
};
Shim g_shim;  // one open device at a time is all the scan thread needs

void logLine(const char *line)
{
    if (g_log) {
        std::fprintf(g_log, "%s\n", line);
        // Flushed line by line so that the log is complete even if the process dies in the next
        // call.
        std::fflush(g_log);
    }
}

// Placed first in each entry point, it covers the whole call and counts down on every return path.
// It reports a violation and lets the call go on.
struct CallGuard {
    explicit CallGuard(const char *call, bool needsInit = true)
    {
        // fetch_add returns the count before this call: 0 means nobody else was inside, while a
        // second caller arriving early sees 1 and is logged.
        if (g_active.fetch_add(1) != 0)
            logLine((std::string("VIOLATION overlap: ") + call).c_str());
        if (needsInit && !g_initialised)
            logLine((std::string("VIOLATION not initialised: ") + call).c_str());
    }
    ~CallGuard() { g_active.fetch_sub(1); }
};

std::string moduleFolder()
{
    // The address of a function in this module makes dladdr find this module rather than the
    // program that loaded it.
    return moduleFolderOf(reinterpret_cast<void *>(&moduleFolder));
}

template <typename F>
bool bind(F &slot, const char *name)
{
    slot = reinterpret_cast<F>(dlsym(g_library, name));
    return slot != nullptr;
}

// Finds an option by name, since its number depends on the backend. Option 0 holds the option
// count, itself included, so the search runs from 1 to count - 1. Entries without a name are
// skipped, and -1 means not found.
SANE_Int optionIndex(SANE_Handle h, const char *name)
{
    SANE_Int count = 0;
    if (g_backend.control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = g_backend.get_option_descriptor(h, i);
        if (d && d->name && std::strcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

SANE_Status setString(SANE_Handle h, const char *name, const char *value)
{
    SANE_Int index = optionIndex(h, name);
    if (index < 0)
        return SANE_STATUS_UNSUPPORTED;
    // The backend takes a non-const pointer, so it gets a writable copy; a value longer than 63
    // characters would be cut.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s", value);
    return g_backend.control_option(h, index, SANE_ACTION_SET_VALUE, buffer, nullptr);
}

SANE_Status setWord(SANE_Handle h, const char *name, SANE_Word value)
{
    SANE_Int index = optionIndex(h, name);
    if (index < 0)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor *d = g_backend.get_option_descriptor(h, index);
    // Options of fixed type want 16.16 numbers, so 100 becomes 100 * 65536 = 6553600; others take
    // the plain integer. Callers can thus pass whole units without knowing the type.
    SANE_Word word = d && d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : value;
    return g_backend.control_option(h, index, SANE_ACTION_SET_VALUE, &word, nullptr);
}

bool offersFeeder(SANE_Handle h)
{
    SANE_Int index = optionIndex(h, "source");
    const SANE_Option_Descriptor *d = index < 0 ? nullptr : g_backend.get_option_descriptor(h, index);
    if (!d || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return false;
    // The list of a string-list constraint ends with a null pointer.
    for (const SANE_String_Const *s = d->constraint.string_list; *s; ++s)
        if (std::strcmp(*s, "Automatic Document Feeder") == 0)
            return true;
    return false;
}

}  // namespace

EXPORT SANE_Status sane_telmor_k382_init(SANE_Int *version_code, SANE_Auth_Callback authorize)
{
    // Init is the call that makes the module initialised, so only overlap is checked here.
    CallGuard guard("init", false);
    // Opened in append mode, so the lines of earlier sessions stay in the log.
    if (!g_log)
        g_log = std::fopen((moduleFolder() + "/saneshim.log").c_str(), "a");
    // RTLD_LOCAL keeps the backend's symbols out of the lookup of other libraries, and RTLD_NOW
    // makes unresolved symbols fail here rather than in the middle of a scan.
    if (!g_library)
        g_library = dlopen(SANE_TEST_BACKEND, RTLD_NOW | RTLD_LOCAL);
    if (!g_library)
        return SANE_STATUS_IO_ERROR;
    // The backend's own names: its plain sane_* aliases could resolve to
    // another SANE library already in the process.
    bool ok = bind(g_backend.init, "sane_test_init") && bind(g_backend.exit, "sane_test_exit") &&
              bind(g_backend.get_devices, "sane_test_get_devices") && bind(g_backend.open, "sane_test_open") &&
              bind(g_backend.close, "sane_test_close") &&
              bind(g_backend.get_option_descriptor, "sane_test_get_option_descriptor") &&
              bind(g_backend.control_option, "sane_test_control_option") &&
              bind(g_backend.get_parameters, "sane_test_get_parameters") && bind(g_backend.start, "sane_test_start") &&
              bind(g_backend.read, "sane_test_read") && bind(g_backend.cancel, "sane_test_cancel") &&
              bind(g_backend.set_io_mode, "sane_test_set_io_mode") &&
              bind(g_backend.get_select_fd, "sane_test_get_select_fd");
    if (!ok)
        return SANE_STATUS_IO_ERROR;
    SANE_Status status = g_backend.init(version_code, authorize);
    g_initialised = status == SANE_STATUS_GOOD;
    logLine(g_initialised ? "init = 0" : "init failed");
    return status;
}

EXPORT void sane_telmor_k382_exit()
{
    CallGuard guard("exit");
    g_backend.exit();
    g_initialised = false;
    logLine("exit");
    // Closed after the last line is written and reset to null, so that the next init opens it
    // again.
    if (g_log) {
        std::fclose(g_log);
        g_log = nullptr;
    }
    // The test backend stays loaded: it keeps process-wide state that a
    // second load in the same process would not expect to see reset.
}

EXPORT SANE_Status sane_telmor_k382_get_devices(const SANE_Device ***list, SANE_Bool local_only)
{
    CallGuard guard("get_devices");
    return g_backend.get_devices(list, local_only);
}

EXPORT SANE_Status sane_telmor_k382_open(SANE_String_Const name, SANE_Handle *handle)
{
    CallGuard guard("open");
    SANE_Status status = g_backend.open(name, &g_shim.inner);
    if (status == SANE_STATUS_GOOD && handle)
        *handle = &g_shim;
    return status;
}

EXPORT void sane_telmor_k382_close(SANE_Handle)
{
    CallGuard guard("close");
    g_backend.close(g_shim.inner);
    // Clears the feeder choice and the frame flags together with the handle, so the next device
    // starts from the defaults.
    g_shim = Shim();
}

EXPORT const SANE_Option_Descriptor *sane_telmor_k382_get_option_descriptor(SANE_Handle, SANE_Int option)
{
    CallGuard guard("get_option_descriptor");
    return g_backend.get_option_descriptor(g_shim.inner, option);
}

EXPORT SANE_Status sane_telmor_k382_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void *value,
                                                   SANE_Int *info)
{
    CallGuard guard("control_option");
    SANE_Handle h = g_shim.inner;
    if (action == SANE_ACTION_GET_VALUE) {
        if (option == 1001 || option == 1002) {
            // The answer to these two goes into info, not into value. Asking for 1001 does not
            // clear the flag; the next read() or start() does.
            if (info)
                *info = option == 1001 ? (g_shim.lastStarted ? 9 : 0) : (offersFeeder(h) ? 1 : 0);
            return SANE_STATUS_GOOD;
        }
        return SANE_STATUS_UNSUPPORTED;
    }
    if (action != SANE_ACTION_SET_VALUE)
        return SANE_STATUS_UNSUPPORTED;
    switch (option) {
    case 3: {
        const char *mode = static_cast<const char *>(value);
        if (!mode)
            return SANE_STATUS_INVAL;
        bool color = std::strcmp(mode, "COLOR") == 0;
        bool binary = std::strcmp(mode, "BINARY") == 0;
        if (!color && !binary && std::strcmp(mode, "GRAY") != 0)
            return SANE_STATUS_INVAL;
        // Mode goes first, and depth is set only if the backend took the mode. "BINARY" becomes
        // "Gray" and then depth 1, "COLOR" becomes "Color" and then depth 8.
        SANE_Status status = setString(h, "mode", color ? "Color" : "Gray");
        return status != SANE_STATUS_GOOD ? status : setWord(h, "depth", binary ? 1 : 8);
    }
    case 13: {
        const char *source = static_cast<const char *>(value);
        if (!source)
            return SANE_STATUS_INVAL;
        // Only this exact name selects the feeder; any other string, "Auto Select" included, means
        // the flatbed.
        g_shim.feeder = std::strcmp(source, "Automatic Document Feeder") == 0;
        return setString(h, "source", g_shim.feeder ? "Automatic Document Feeder" : "Flatbed");
    }
    case 4:
        return value ? setWord(h, "resolution", *static_cast<SANE_Int *>(value)) : SANE_STATUS_INVAL;
    case 8:
    case 9:
    case 10:
    case 11: {
        static const char *const names[] = {"tl-x", "tl-y", "br-x", "br-y"};
        // Option 8 maps to names[0], "tl-x", and option 11 to names[3], "br-y", so the order of
        // the table matters.
        return value ? setWord(h, names[option - 8], *static_cast<SANE_Int *>(value)) : SANE_STATUS_INVAL;
    }
    case 5:
    case 6:
    case 1000:
        return SANE_STATUS_GOOD;
    default:
        return SANE_STATUS_UNSUPPORTED;
    }
}

EXPORT SANE_Status sane_telmor_k382_get_parameters(SANE_Handle, SANE_Parameters *params)
{
    CallGuard guard("get_parameters");
    return g_backend.get_parameters(g_shim.inner, params);
}

EXPORT SANE_Status sane_telmor_k382_start(SANE_Handle)
{
    CallGuard guard("start");
    SANE_Status status = g_backend.start(g_shim.inner);
    // Armed only when the frame really started; the first read() that brings data uses it up.
    g_shim.firstPending = status == SANE_STATUS_GOOD;
    g_shim.lastStarted = false;
    g_shim.ended = false;
    return status;
}

// Presents a feeder job as one stream. With two sheets, the first read brings data and sets
// lastStarted, later ones clear it; the end of sheet one is hidden by starting sheet two and
// returning its first block, marked again; after sheet two the start finds no documents and the
// caller gets EOF.
EXPORT SANE_Status sane_telmor_k382_read(SANE_Handle, SANE_Byte *data, SANE_Int max_length, SANE_Int *length)
{
    CallGuard guard("read");
    g_shim.lastStarted = false;
    if (g_shim.ended) {
        *length = 0;
        return SANE_STATUS_EOF;
    }
    SANE_Status status = g_backend.read(g_shim.inner, data, max_length, length);
    if (status == SANE_STATUS_EOF && g_shim.feeder) {
        // The vendor backend runs the whole feeder in one job.
        status = g_backend.start(g_shim.inner);
        // An empty feeder is the normal end of the job, not an error, so it is turned into EOF.
        if (status == SANE_STATUS_NO_DOCS) {
            g_shim.ended = true;
            return SANE_STATUS_EOF;
        }
        if (status != SANE_STATUS_GOOD)
            return status;
        // The new frame is read in the same call, so the caller does not see the boundary except
        // through option 1001.
        g_shim.firstPending = true;
        status = g_backend.read(g_shim.inner, data, max_length, length);
    }
    // A good read without bytes, as non-blocking mode can give, leaves the mark pending for the
    // block that really carries data.
    if (status == SANE_STATUS_GOOD && g_shim.firstPending && *length > 0) {
        g_shim.lastStarted = true;
        g_shim.firstPending = false;
    }
    // Reached at the end of a flatbed frame, or when a newly started feeder frame ends at once.
    if (status == SANE_STATUS_EOF)
        g_shim.ended = true;
    return status;
}

EXPORT void sane_telmor_k382_cancel(SANE_Handle)
{
    CallGuard guard("cancel");
    // Leaves the frame flags alone; start() and close() reset them.
    g_backend.cancel(g_shim.inner);
}

EXPORT SANE_Status sane_telmor_k382_set_io_mode(SANE_Handle, SANE_Bool non_blocking)
{
    CallGuard guard("set_io_mode");
    return g_backend.set_io_mode(g_shim.inner, non_blocking);
}

EXPORT SANE_Status sane_telmor_k382_get_select_fd(SANE_Handle, SANE_Int *fd)
{
    CallGuard guard("get_select_fd");
    return g_backend.get_select_fd(g_shim.inner, fd);
}
