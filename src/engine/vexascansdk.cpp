#include "vexascansdk.h"

#include "installroot.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The backend's entry points, process-wide like the module itself. They stay
// null until a complete set has been resolved.
SANE_Status (*sane_vexa_init)(SANE_Int *, SANE_Auth_Callback) = nullptr;
SANE_Status (*sane_vexa_get_devices)(const SANE_Device ***, SANE_Bool) = nullptr;
SANE_Status (*sane_vexa_open)(SANE_String_Const, SANE_Handle *) = nullptr;
const SANE_Option_Descriptor *(*sane_vexa_get_option_descriptor)(SANE_Handle, SANE_Int) = nullptr;
SANE_Status (*sane_vexa_control_option)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *) = nullptr;
SANE_Status (*sane_vexa_get_parameters)(SANE_Handle, SANE_Parameters *) = nullptr;
SANE_Status (*sane_vexa_start)(SANE_Handle) = nullptr;
SANE_Status (*sane_vexa_read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *) = nullptr;
SANE_Status (*sane_vexa_set_io_mode)(SANE_Handle, SANE_Bool) = nullptr;
SANE_Status (*sane_vexa_get_select_fd)(SANE_Handle, SANE_Int *) = nullptr;
void (*sane_vexa_cancel)(SANE_Handle) = nullptr;
void (*sane_vexa_close)(SANE_Handle) = nullptr;
void (*sane_vexa_exit)() = nullptr;

// Serialises every call into the backend between its init and its exit: the
// vendor backend is not reentrant, and the poll thread, the GUI thread and the
// scan thread all reach it. The one exception is a cancel during a read,
// which SANE allows and which is the only way to end a read that blocks.
using BackendMutex = std::timed_mutex;
BackendMutex g_mutex;

// Set by the scan thread, while it holds g_mutex, for as long as the
// backend's read runs. A cancel that finds it set goes to the backend at once
// and holds g_readGate meanwhile, so the scan thread cannot leave the read
// (and make another call) before the cancel has returned.
std::mutex g_readGate;
bool g_inRead = false;

// The backend is initialised once per process however many objects bind it,
// and exited when the last of them goes. Guards g_users only.
std::mutex g_bindMutex;
int g_users = 0;

struct EntryPoint {
    const char *symbol;
    void **slot;
};

template <typename F>
void **slotOf(F &pointer)
{
    return reinterpret_cast<void **>(&pointer);
}

const EntryPoint kEntryPoints[] = {
    {"sane_telmor_k382_init", slotOf(sane_vexa_init)},
    {"sane_telmor_k382_get_devices", slotOf(sane_vexa_get_devices)},
    {"sane_telmor_k382_open", slotOf(sane_vexa_open)},
    {"sane_telmor_k382_get_option_descriptor", slotOf(sane_vexa_get_option_descriptor)},
    {"sane_telmor_k382_control_option", slotOf(sane_vexa_control_option)},
    {"sane_telmor_k382_get_parameters", slotOf(sane_vexa_get_parameters)},
    {"sane_telmor_k382_start", slotOf(sane_vexa_start)},
    {"sane_telmor_k382_read", slotOf(sane_vexa_read)},
    {"sane_telmor_k382_set_io_mode", slotOf(sane_vexa_set_io_mode)},
    {"sane_telmor_k382_get_select_fd", slotOf(sane_vexa_get_select_fd)},
    {"sane_telmor_k382_cancel", slotOf(sane_vexa_cancel)},
    {"sane_telmor_k382_close", slotOf(sane_vexa_close)},
    {"sane_telmor_k382_exit", slotOf(sane_vexa_exit)},
};
constexpr size_t kEntryPointCount = sizeof(kEntryPoints) / sizeof(kEntryPoints[0]);

void traceCall(const char *operation)
{
    std::printf("[ScanSDK] -----%s-----\n", operation);
    std::fflush(stdout);
}

// The backend frees its device texts at the next listing, while the window
// may still hold the previous list; records handed out point into this pool
// instead. It only grows by texts not seen before. Guarded by g_mutex.
const char *keptText(const char *text)
{
    static std::set<std::string> pool;
    if (!text)
        return nullptr;
    return pool.insert(text).first->c_str();
}

// Root or the user running the program; nobody else may own what it loads.
bool trustedOwner(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// The module runs with the program's rights, so refuse a file that anyone
// but root or the user could have written or replaced: its owner, its mode
// and the folder it lies in (which decides who may put another file there).
bool moduleFileIsSafe(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "[ScanSDK] module is not a regular file:%s\n", path.c_str());
        return false;
    }
    if (!trustedOwner(st.st_uid)) {
        std::fprintf(stderr, "[ScanSDK] module owned by another user:%s\n", path.c_str());
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        std::fprintf(stderr, "[ScanSDK] module writable by group or others:%s\n", path.c_str());
        return false;
    }
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    struct stat dir;
    if (folder.empty() || ::stat(folder.c_str(), &dir) != 0 || !trustedOwner(dir.st_uid)
        || (dir.st_mode & (S_IWGRP | S_IWOTH))) {
        std::fprintf(stderr, "[ScanSDK] module folder open to other users:%s\n", folder.c_str());
        return false;
    }
    return true;
}

// Page files are created, never followed: a link planted under the page name
// must not redirect the scan into another file. O_NONBLOCK keeps a FIFO there
// from hanging the open; only a regular file is accepted.
int openPageFile(const std::string &name)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A write call may take only part of the block; up to 11 calls complete it.
bool writeBlock(int fd, const SANE_Byte *data, size_t length)
{
    size_t done = 0;
    for (int attempt = 0; attempt < 11 && done < length; ++attempt) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0)
            done += static_cast<size_t>(n);
    }
    return done == length;
}

}  // namespace

const char *VexaModeText(uint8_t mode)
{
    switch (mode) {
    case 0:
        return VEXA_MODE_BINARY;
    case 1:
        return VEXA_MODE_GRAY;
    default:
        return VEXA_MODE_COLOR;
    }
}

const char *VexaSourceText(uint8_t feederEnabled)
{
    switch (feederEnabled) {
    case 0:
        return VEXA_SOURCE_FLATBED;
    case 1:
        return VEXA_SOURCE_ADF;
    default:
        return VEXA_SOURCE_AUTO;
    }
}

std::string VexaPageFileName(const std::string &prefix, int page)
{
    char name[1024];
    int n = std::snprintf(name, sizeof(name), "%s_%d.rgb", prefix.c_str(), page);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(name))
        return std::string();
    return std::string(name, static_cast<size_t>(n));
}

VexaScanSDK::VexaScanSDK(QObject *parent) : QThread(parent) {}

VexaScanSDK::~VexaScanSDK()
{
    traceCall("~VexaScanSDK");
    // Qt aborts when a running thread is destroyed, and the device must not
    // close under a read in progress: end the job, then wait for the thread.
    if (m_jobOpen)
        CancelScan();
    wait();
    CloseDev();
    if (m_bound) {
        std::lock_guard<std::mutex> bind(g_bindMutex);
        if (--g_users == 0)
            sane_vexa_exit();
        m_bound = false;
    }
    if (libHandle) {
        ::dlclose(libHandle);
        libHandle = nullptr;
    }
}

SANE_Status VexaScanSDK::InitContext()
{
    if (m_bound)
        return SANE_STATUS_GOOD;
    if (libHandle) {
        ::dlclose(libHandle);
        libHandle = nullptr;
    }
    const std::string path = InstallRoot::ScanBackendModuleStd();
    if (!moduleFileIsSafe(path)) {
        std::fprintf(stderr, "dlopen err\n");
        return SANE_STATUS_IO_ERROR;
    }
    libHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!libHandle) {
        const char *why = ::dlerror();
        std::fprintf(stderr, "dlopen err\n");
        if (why)
            std::fprintf(stderr, "[ScanSDK] %s\n", why);
        return SANE_STATUS_IO_ERROR;
    }

    // Resolve all thirteen before publishing any: a module that lacks one is
    // never called at all.
    void *resolved[kEntryPointCount];
    for (size_t i = 0; i < kEntryPointCount; ++i) {
        ::dlerror();
        resolved[i] = ::dlsym(libHandle, kEntryPoints[i].symbol);
        const char *why = ::dlerror();
        if (why || !resolved[i]) {
            std::fprintf(stderr, "dlsym:%s\n", why ? why : kEntryPoints[i].symbol);
            return SANE_STATUS_IO_ERROR;
        }
    }
    std::lock_guard<std::mutex> bind(g_bindMutex);
    if (g_users > 0) {  // another object has initialised the backend
        ++g_users;
        m_bound = true;
        return SANE_STATUS_GOOD;
    }
    for (size_t i = 0; i < kEntryPointCount; ++i)
        *kEntryPoints[i].slot = resolved[i];

    traceCall("InitContext");
    SANE_Int version = 0;
    SANE_Status status = sane_vexa_init(&version, nullptr);
    m_bound = status == SANE_STATUS_GOOD;
    if (m_bound)
        g_users = 1;
    return status;
}

SANE_Status VexaScanSDK::GetAllDevice(std::vector<SANE_Device> &out)
{
    traceCall("GetAllDevice");
    if (!m_bound)
        return SANE_STATUS_IO_ERROR;
    std::lock_guard<BackendMutex> lock(g_mutex);
    SANE_Status status = sane_vexa_get_devices(&deviceList, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        return status;
    for (const SANE_Device **it = deviceList; it && *it; ++it) {
        SANE_Device copy;
        copy.name = keptText((*it)->name);
        copy.vendor = keptText((*it)->vendor);
        copy.model = keptText((*it)->model);
        copy.type = keptText((*it)->type);
        out.push_back(copy);
    }
    return SANE_STATUS_GOOD;
}

SANE_Status VexaScanSDK::OpenDev(SANE_Device device)
{
    traceCall("OpenDev");
    if (!m_bound)
        return SANE_STATUS_IO_ERROR;
    if (!device.name) {
        std::printf("[ScanSDK] devname inval\n");
        return SANE_STATUS_INVAL;
    }
    std::printf("[ScanSDK] open dev:%s\n", device.name);
    endRunningJob();
    SANE_Status status;
    {
        std::lock_guard<BackendMutex> lock(g_mutex);
        // A handle still open would be lost by the overwrite.
        if (devHandle) {
            sane_vexa_close(devHandle);
            devHandle = nullptr;
            m_jobOpen = false;
        }
        SANE_Handle handle = nullptr;
        status = sane_vexa_open(device.name, &handle);
        devHandle = status == SANE_STATUS_GOOD ? handle : nullptr;
    }
    std::printf("[ScanSDK] open result:%s\n", sane_strstatus(status));
    std::fflush(stdout);
    return status;
}

bool VexaScanSDK::IsDevHasADF()
{
    if (!m_bound || !devHandle)
        return false;
    SANE_Int info = 0;
    std::lock_guard<BackendMutex> lock(g_mutex);
    sane_vexa_control_option(devHandle, VEXA_OPT_HAS_ADF, SANE_ACTION_GET_VALUE, nullptr, &info);
    return info == 1;
}

void VexaScanSDK::CloseDev()
{
    traceCall("CloseDev");
    if (!m_bound)
        return;
    endRunningJob();
    std::lock_guard<BackendMutex> lock(g_mutex);
    if (devHandle) {
        sane_vexa_close(devHandle);
        devHandle = nullptr;
        m_jobOpen = false;
    }
}

SANE_Status VexaScanSDK::StartScan(tagSettingInfo settings, std::string prefix)
{
    traceCall("StartScan");
    if (!m_bound || !devHandle)
        return SANE_STATUS_INVAL;
    // The running job reads filePrefix and the device's options. A job that
    // has been cancelled may still be returning from run() after its last
    // signal; that one is waited for.
    if (isRunning() && m_jobOpen)
        return SANE_STATUS_DEVICE_BUSY;
    endRunningJob();
    filePrefix = prefix;

    // SANE lets a backend write a string value back, so the texts go in
    // buffers of our own rather than in the constants.
    char mode[32];
    char source[64];
    std::snprintf(mode, sizeof(mode), "%s", VexaModeText(settings.mode));
    std::snprintf(source, sizeof(source), "%s", VexaSourceText(settings.feederEnabled));

    struct Setting {
        SANE_Int option;
        void *value;
    };
    const Setting sequence[] = {
        {VEXA_OPT_MODE, mode},
        {VEXA_OPT_JOB_RESET, nullptr},
        {VEXA_OPT_SOURCE, source},
        {VEXA_OPT_RESOLUTION, &settings.resolution},
        {VEXA_OPT_5, &settings.opt5},
        {VEXA_OPT_6, &settings.opt6},
        {VEXA_OPT_TL_X, &settings.xStart},
        {VEXA_OPT_TL_Y, &settings.yStart},
        {VEXA_OPT_BR_X, &settings.xEnd},
        {VEXA_OPT_BR_Y, &settings.yEnd},
    };

    SANE_Int info = 0;
    std::lock_guard<BackendMutex> lock(g_mutex);
    for (const Setting &s : sequence) {
        SANE_Status status = sane_vexa_control_option(devHandle, s.option, SANE_ACTION_SET_VALUE, s.value, &info);
        if (status != SANE_STATUS_GOOD)
            return status;
    }
    SANE_Status status = sane_vexa_start(devHandle);
    if (status == SANE_STATUS_GOOD)
        m_jobOpen = true;
    return status;
}

void VexaScanSDK::CancelScan()
{
    traceCall("CancelScan");
    if (!m_bound)
        return;
    // A stalled scanner must not freeze the caller: during a read the cancel
    // goes straight to the backend, which then ends that read; otherwise it
    // waits its turn like every other call (one short call at most).
    for (;;) {
        {
            std::lock_guard<std::mutex> gate(g_readGate);
            if (g_inRead) {
                cancelDevice();
                return;
            }
        }
        std::unique_lock<BackendMutex> lock(g_mutex, std::chrono::milliseconds(5));
        if (lock.owns_lock()) {
            cancelDevice();
            return;
        }
    }
}

void VexaScanSDK::cancelDevice()
{
    if (devHandle) {
        sane_vexa_cancel(devHandle);
        m_jobOpen = false;
    }
}

// The window closes the device right after cancelling, while the scan thread
// may still be about to read: the device stays open until the thread is done.
void VexaScanSDK::endRunningJob()
{
    if (!isRunning())
        return;
    if (m_jobOpen)  // not cancelled yet
        CancelScan();
    wait();
}

void VexaScanSDK::run()
{
    traceCall("run");
    int width = 0;
    int height = 0;
    int pages = 0;
    std::string name;
    SANE_Status status = readJob(width, height, name, pages);
    if (status == SANE_STATUS_EOF) {
        if (pages > 0)
            emit sigPageCompleteBack(QString::fromLocal8Bit(name.c_str()), width, height);
    } else {
        emit sigErrCallBack(status);
    }
    emit sigJobCompleteBack();
}

// The read loop. Returns the status the job ended with; the caller reports it
// and the last page. Every page before the last is reported here.
SANE_Status VexaScanSDK::readJob(int &width, int &height, std::string &name, int &pages)
{
    if (!m_bound || !devHandle)
        return SANE_STATUS_INVAL;
    SANE_Parameters params;
    std::memset(&params, 0, sizeof(params));
    SANE_Status status;
    {
        std::lock_guard<BackendMutex> lock(g_mutex);
        status = sane_vexa_get_parameters(devHandle, &params);
    }
    if (status != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "[ScanSDK] sane_start err:%s %d\n", sane_strstatus(status), 0);
        return status;
    }
    width = params.pixels_per_line;
    height = params.lines;
    std::printf("[ScanSDK] parameters width:%d,height:%d\n", width, height);
    std::fflush(stdout);

    const uint64_t expected = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) * 3u : 0u;
    uint64_t pageBytes = 0;
    int fd = -1;
    emit sigPageProgressBack(0);

    try {
        std::vector<SANE_Byte> block(VEXA_READ_BLOCK);
        for (;;) {
            SANE_Int length = 0;
            {
                std::lock_guard<BackendMutex> lock(g_mutex);
                {
                    std::lock_guard<std::mutex> gate(g_readGate);
                    g_inRead = true;
                }
                struct ReadEnds {
                    ~ReadEnds()
                    {
                        std::lock_guard<std::mutex> gate(g_readGate);
                        g_inRead = false;
                    }
                } readEnds;
                status = sane_vexa_read(devHandle, block.data(), static_cast<SANE_Int>(block.size()), &length);
            }
            if (status != SANE_STATUS_GOOD)
                break;
            length = std::clamp<SANE_Int>(length, 0, static_cast<SANE_Int>(block.size()));

            SANE_Int info = 0;
            {
                std::lock_guard<BackendMutex> lock(g_mutex);
                status = sane_vexa_control_option(devHandle, VEXA_OPT_PAGE_START, SANE_ACTION_GET_VALUE, nullptr, &info);
            }
            if (status != SANE_STATUS_GOOD)
                break;

            // Data before any page start has nowhere else to go: it opens page 0.
            if (info == VEXA_PAGE_START_INFO || (fd < 0 && pages == 0 && length > 0)) {
                if (fd >= 0) {
                    ::close(fd);
                    fd = -1;
                    emit sigPageCompleteBack(QString::fromLocal8Bit(name.c_str()), width, height);
                }
                name = VexaPageFileName(filePrefix, pages);
                fd = name.empty() ? -1 : openPageFile(name);
                if (fd < 0) {
                    std::fprintf(stderr, "[ScanSDK] file create err:%s\n", name.c_str());
                    status = SANE_STATUS_ACCESS_DENIED;
                    break;
                }
                ++pages;
                pageBytes = 0;
            }

            if (length > 0 && fd >= 0 && !writeBlock(fd, block.data(), static_cast<size_t>(length))) {
                std::fprintf(stderr, "[ScanSDK] fwrite err:%s\n", name.c_str());
                ::close(fd);
                fd = -1;
                status = SANE_STATUS_ACCESS_DENIED;
                break;
            }

            pageBytes += static_cast<uint64_t>(length);
            uint64_t percent = expected ? pageBytes * 100u / expected : 0u;
            emit sigPageProgressBack(static_cast<int>(std::min<uint64_t>(percent, 100u)));
        }
    } catch (...) {
        // Nothing may escape the thread; the job ends as if cancelled.
        status = SANE_STATUS_CANCELLED;
    }

    if (fd >= 0)
        ::close(fd);
    std::fprintf(stderr, "[ScanSDK] result:%s %s\n", sane_strstatus(status), name.c_str());
    return status;
}
