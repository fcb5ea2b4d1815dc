#ifndef VEXA_VEXASCANSDK_H
#define VEXA_VEXASCANSDK_H

// The scanner application's only path to the scanner: binds the vendor SANE
// backend module at run time, lists and opens devices, starts a job, and reads
// it on its own thread into one page file per page.

#include <QString>
#include <QThread>

#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The settings of one scan job. The numbers in the comments are the backend's
// option indices.
struct tagSettingInfo {
    int32_t xStart = 0;         // 8, left edge of the scan area
    int32_t yStart = 0;         // 9, top edge
    int32_t xEnd = 0;           // 10, right edge
    int32_t yEnd = 0;           // 11, bottom edge
    int32_t resolution = 0;     // 4, dots per inch
    uint8_t mode = 0;           // 3: 0 "BINARY", 1 "GRAY", other "COLOR"
    uint8_t feederEnabled = 0;  // 13: 0 "Flatbed", 1 "Automatic Document Feeder", other "Auto Select"
    int32_t opt5 = 3;           // 5
    int32_t opt6 = 3;           // 6
};

// Option indices of the backend.
enum VexaScanOption {
    VEXA_OPT_MODE = 3,
    VEXA_OPT_RESOLUTION = 4,
    VEXA_OPT_5 = 5,
    VEXA_OPT_6 = 6,
    VEXA_OPT_TL_X = 8,
    VEXA_OPT_TL_Y = 9,
    VEXA_OPT_BR_X = 10,
    VEXA_OPT_BR_Y = 11,
    VEXA_OPT_SOURCE = 13,
    VEXA_OPT_JOB_RESET = 1000,   // set with no value before a job
    VEXA_OPT_PAGE_START = 1001,  // info answers VEXA_PAGE_START_INFO for a page's first block
    VEXA_OPT_HAS_ADF = 1002,     // info answers 1 when a document feeder is present
};
inline constexpr SANE_Int VEXA_PAGE_START_INFO = 9;

// Texts of option 3 and option 13.
inline constexpr const char *VEXA_MODE_BINARY = "BINARY";
inline constexpr const char *VEXA_MODE_GRAY = "GRAY";
inline constexpr const char *VEXA_MODE_COLOR = "COLOR";
inline constexpr const char *VEXA_SOURCE_FLATBED = "Flatbed";
inline constexpr const char *VEXA_SOURCE_ADF = "Automatic Document Feeder";
inline constexpr const char *VEXA_SOURCE_AUTO = "Auto Select";

const char *VexaModeText(uint8_t mode);
const char *VexaSourceText(uint8_t feederEnabled);

// Bytes per backend read.
inline constexpr size_t VEXA_READ_BLOCK = 524288;

// Name of page `page` of a job with the prefix `prefix` ("%s_%d.rgb"); empty
// when it does not fit the 1024-byte name buffer.
std::string VexaPageFileName(const std::string &prefix, int page);

class VexaScanSDK : public QThread
{
    Q_OBJECT
public:
    explicit VexaScanSDK(QObject *parent = nullptr);
    // Cancels a running job and waits for the thread, then closes the device,
    // exits the backend and unloads the module.
    ~VexaScanSDK() override;

    // Loads and binds the backend and initialises it. 9 when the module is
    // missing, unsafe (not a regular file, owned by neither root nor the
    // user, writable by group or others, or in a folder that is) or lacks an
    // entry point; otherwise the backend's init status.
    SANE_Status InitContext();
    bool IsBound() const { return m_bound; }

    // Appends the backend's devices to `out`. Their texts are copies kept by
    // the engine for the life of the process, so records stay valid after the
    // next listing (which frees the backend's own).
    SANE_Status GetAllDevice(std::vector<SANE_Device> &out);
    // Opening or closing ends a job still running on the thread first.
    SANE_Status OpenDev(SANE_Device device);
    bool IsDevHasADF();
    void CloseDev();

    // Keeps the prefix, sets the job's options and starts the backend. The
    // caller starts the thread (start()) only when it returned 0. 3
    // (SANE_STATUS_DEVICE_BUSY) while the previous job runs uncancelled.
    SANE_Status StartScan(tagSettingInfo settings, std::string prefix);
    // Asks the backend to end the current operation. It does not wait for a
    // read in progress: the backend ends that read, however long it blocks.
    void CancelScan();

signals:
    void explains();
    void sigErrCallBack(int errCode);
    void sigPageCompleteBack(QString path, int width, int height);
    void sigPageProgressBack(int percent);
    void sigJobCompleteBack();

protected:
    void run() override;

private:
    SANE_Status readJob(int &width, int &height, std::string &name, int &pages);
    void cancelDevice();
    void endRunningJob();

    const SANE_Device **deviceList = nullptr;
    SANE_Handle devHandle = nullptr;
    std::string filePrefix;
    void *libHandle = nullptr;

    // True only when all thirteen entry points resolved and init succeeded;
    // read by the device-poll thread too.
    std::atomic<bool> m_bound{false};
    // Set by a successful start, cleared by a cancel: the job that the
    // destructor must end before it closes the device.
    bool m_jobOpen = false;
};

#endif
