/*
 * Turns a command line into a scan job and runs that job from device lookup to saved document.
 * ParseOptions fills a JobOptions, and RunJob opens the chosen device, prepares the page store and
 * starts the scan thread. RunJob then waits in a local event loop, where signal handlers add each
 * page to the store and count failures. The document is saved only after the thread has ended and
 * the device is closed.
 */
#include "scanjob.h"

#include "CommonDef.h"
#include "installroot.h"
#include "vexascansdk.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>

#include <cstdio>
#include <vector>

namespace scanjob {

namespace {

bool IsZQFamily(const char *model)
{
    // A null model is replaced before the conversion, so it is matched like a model with no text.
    return ContainsZQModelName(QString::fromLocal8Bit(model ? model : ""), Qt::CaseSensitive);
}

vexa::vexa_color_format StoreFormat(Mode mode)
{
    switch (mode) {
    case Mode::Mono:
        return vexa::vexa_color_mono;
    case Mode::Gray:
        return vexa::vexa_color_gray;
    case Mode::Color:
        break;
    }
    // Color leaves the switch by break, so a value outside the enum also ends up as color.
    return vexa::vexa_color_color;
}

}  // namespace

bool ParseOptions(const QStringList &arguments, JobOptions &options)
{
    QCommandLineParser parser;
    parser.addOption({"device", "Scanner index in the backend's list.", "N", "0"});
    parser.addOption({"feeder", "Scan from the document feeder."});
    parser.addOption({"dpi", "Resolution in dots per inch.", "N", "200"});
    parser.addOption({"mode", "color, gray or mono.", "MODE", "color"});
    parser.addOption({"format", "jpg, png, bmp, tif, pdf or ofd.", "FORMAT", "pdf"});
    parser.addPositionalArgument("output", "Output path without extension.");
    // parse() reports a malformed line through its result, where process() would exit the program;
    // this leaves the usage text to the caller.
    if (!parser.parse(arguments) || parser.positionalArguments().size() != 1)
        return false;
    // The position in each list is cast straight to the enum, so the order must follow the enum
    // values: "gray" is at index 1, which is Mode::Gray. An unknown word gives -1 and is refused
    // below.
    static const QStringList formats = {"jpg", "png", "bmp", "tif", "pdf", "ofd"};
    static const QStringList modes = {"mono", "gray", "color"};
    const int format = formats.indexOf(parser.value("format"));
    const int mode = modes.indexOf(parser.value("mode"));
    bool okDevice = false;
    bool okDpi = false;
    options.device = parser.value("device").toInt(&okDevice);
    options.dpi = parser.value("dpi").toInt(&okDpi);
    // Only the number syntax is checked here, so --device=-1 passes and RunJob turns it down with
    // status 2. On this return, device and dpi have already been overwritten, with 0 for text that
    // is no number.
    if (format < 0 || mode < 0 || !okDevice || !okDpi)
        return false;
    options.format = static_cast<vexa::vexa_image_format>(format);
    options.mode = static_cast<Mode>(mode);
    options.feeder = parser.isSet("feeder");
    options.output = parser.positionalArguments().constFirst();
    return true;
}

int RunJob(const JobOptions &options, vexa::Libimageprocess &pages)
{
    VexaScanSDK sdk;
    if (sdk.InitContext() != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "scan-job: the scanner backend %s cannot be used\n",
                     InstallRoot::ScanBackendModuleStd().c_str());
        return 1;
    }
    std::vector<SANE_Device> devices;
    if (sdk.GetAllDevice(devices) != SANE_STATUS_GOOD || devices.empty()) {
        std::fprintf(stderr, "scan-job: no available scanner\n");
        return 1;
    }
    for (size_t i = 0; i < devices.size(); ++i)
        std::printf("scanner %zu: %s (%s %s)\n", i, devices[i].name, devices[i].vendor, devices[i].model);
    // The sign is tested before the cast to size_t below, which would turn -1 into a huge index.
    if (options.device < 0 || options.device >= static_cast<int>(devices.size())) {
        std::fprintf(stderr, "scan-job: no scanner %d\n", options.device);
        return 2;
    }
    const SANE_Device device = devices[static_cast<size_t>(options.device)];
    if (sdk.OpenDev(device) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "scan-job: cannot open %s\n", device.name);
        return 1;
    }
    const bool jpegPages = IsZQFamily(device.model);
    // A feeder request on a device without one falls back to the flatbed, and the scan height
    // below follows this result, not the option.
    const bool feeder = options.feeder && sdk.IsDevHasADF();

    pages.setDPI(static_cast<unsigned>(options.dpi));
    pages.setImageFormat(options.format);
    pages.setColorFormat(StoreFormat(options.mode));

    tagSettingInfo settings;
    settings.xEnd = vexa::paper_max_width;
    settings.yEnd = feeder ? vexa::paper_max_height_adf : vexa::paper_max_height_fb;
    settings.resolution = options.dpi;
    // As the window does: a black-and-white job scans gray into a mono
    // store, which thresholds the pages itself (the backend's one-bit data
    // is no page file the store reads).
    settings.mode = options.mode == Mode::Color ? 2 : 1;
    settings.feederEnabled = feeder ? 1 : 0;

    int errors = 0;
    QEventLoop loop;
    // With the loop as context object, signals from the scan thread are queued to this thread, so
    // the handlers can change pages and errors without a lock.
    QObject::connect(&sdk, &VexaScanSDK::sigPageCompleteBack, &loop, [&](QString path, int width, int height) {
        const std::string file = path.toStdString();
        const bool added = jpegPages ? pages.appendRGBDataImageFromJpg(file, width, height)
                                     : pages.appendRGBDataImage(file, width, height);
        std::printf("page %d: %dx%d %s\n", pages.getImageCount(), width, height, added ? "processed" : "refused");
        if (!added)
            ++errors;
    });
    // An error does not end the wait; pages that did arrive are still saved.
    QObject::connect(&sdk, &VexaScanSDK::sigErrCallBack, &loop, [&](int status) {
        std::fprintf(stderr, "scan-job: scan ended with status %d (%s)\n", status,
                     sane_strstatus(static_cast<SANE_Status>(status)));
        ++errors;
    });
    // Completion is queued behind the page signals sent before it, so those pages are in the store
    // when the loop quits.
    QObject::connect(&sdk, &VexaScanSDK::sigJobCompleteBack, &loop, &QEventLoop::quit);

    QDir().mkpath(InstallRoot::ScanTmpDir());
    const SANE_Status started = sdk.StartScan(settings, InstallRoot::ScanPageFilePrefixStd());
    if (started != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "scan-job: the scan did not start: %s\n", sane_strstatus(started));
        sdk.CancelScan();
        return 1;
    }
    sdk.start();
    loop.exec();
    sdk.wait();
    sdk.CancelScan();
    sdk.CloseDev();

    if (pages.getImageCount() == 0) {
        std::fprintf(stderr, "scan-job: no page was scanned\n");
        return 1;
    }
    // The border removal of the window's apply-to-all button, on every page
    // scanned (the store-wide switch reaches only pages that exist).
    pages.setElimBorder(true);
    if (!pages.save(options.output)) {
        std::fprintf(stderr, "scan-job: saving %s failed\n", qPrintable(options.output));
        return 1;
    }
    std::printf("saved %d page(s) as %s\n", pages.getImageCount(), qPrintable(options.output));
    std::fflush(stdout);
    // A partial job still fails: with three pages scanned and one refused, two are saved and the
    // status is 1.
    return errors == 0 ? 0 : 1;
}

}  // namespace scanjob
