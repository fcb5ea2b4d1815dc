// scan-job: one scan job from start to saved document, on the real engine:
// the scan thread over the backend module under the install root, the page
// list with its processing pipeline, and the document export. It stands in
// for the scanner window in the demo run and in end-to-end checks.
//
//   scan-job [--device N] [--feeder] [--dpi N] [--mode color|gray|mono]
//            [--format jpg|png|bmp|tif|pdf|ofd] OUTPUT_BASE

#include "CommonDef.h"
#include "installroot.h"
#include "libimageprocess.h"
#include "vexascansdk.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <vector>

namespace {

struct JobOptions {
    int device = 0;
    bool feeder = false;
    int dpi = 200;
    int mode = 2;  // the backend's numbering: 0 black and white, 1 gray, 2 colour
    vexa::vexa_image_format format = vexa::vexa_image_pdf;
    QString output;
};

bool ParseOptions(const QStringList &arguments, JobOptions &options)
{
    QCommandLineParser parser;
    parser.addOption({"device", "Scanner index in the backend's list.", "N", "0"});
    parser.addOption({"feeder", "Scan from the document feeder."});
    parser.addOption({"dpi", "Resolution in dots per inch.", "N", "200"});
    parser.addOption({"mode", "color, gray or mono.", "MODE", "color"});
    parser.addOption({"format", "jpg, png, bmp, tif, pdf or ofd.", "FORMAT", "pdf"});
    parser.addPositionalArgument("output", "Output path without extension.");
    parser.process(arguments);
    if (parser.positionalArguments().size() != 1)
        return false;
    static const QStringList formats = {"jpg", "png", "bmp", "tif", "pdf", "ofd"};
    static const QStringList modes = {"mono", "gray", "color"};
    const int format = formats.indexOf(parser.value("format"));
    const int mode = modes.indexOf(parser.value("mode"));
    bool okDevice = false;
    bool okDpi = false;
    options.device = parser.value("device").toInt(&okDevice);
    options.dpi = parser.value("dpi").toInt(&okDpi);
    if (format < 0 || mode < 0 || !okDevice || !okDpi)
        return false;
    options.format = static_cast<vexa::vexa_image_format>(format);
    options.mode = mode;
    options.feeder = parser.isSet("feeder");
    options.output = parser.positionalArguments().constFirst();
    return true;
}

bool IsZQFamily(const char *model)
{
    const QString text = QString::fromLocal8Bit(model ? model : "");
    for (const auto &name : ZQModelName) {
        if (text.contains(name))
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    JobOptions options;
    if (!ParseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: scan-job [--device N] [--feeder] [--dpi N] [--mode color|gray|mono] "
                             "[--format jpg|png|bmp|tif|pdf|ofd] OUTPUT_BASE\n");
        return 2;
    }

    VexaScanSDK sdk;
    if (sdk.InitContext() != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "scan-job: the scanner backend %s cannot be used\n",
                     InstallRoot::PathStd(VEXA_BACKEND_MODULE).c_str());
        return 1;
    }
    std::vector<SANE_Device> devices;
    if (sdk.GetAllDevice(devices) != SANE_STATUS_GOOD || devices.empty()) {
        std::fprintf(stderr, "scan-job: no available scanner\n");
        return 1;
    }
    for (size_t i = 0; i < devices.size(); ++i)
        std::printf("scanner %zu: %s (%s %s)\n", i, devices[i].name, devices[i].vendor, devices[i].model);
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
    const bool feeder = options.feeder && sdk.IsDevHasADF();

    vexa::Libimageprocess pages;
    pages.setDPI(static_cast<unsigned>(options.dpi));
    pages.setImageFormat(options.format);
    pages.setColorFormat(options.mode == 2 ? vexa::vexa_color_color
                                           : options.mode == 1 ? vexa::vexa_color_gray : vexa::vexa_color_mono);
    pages.setElimBorder(true);

    tagSettingInfo settings;
    settings.xEnd = vexa::paper_max_width;
    settings.yEnd = feeder ? vexa::paper_max_height_adf : vexa::paper_max_height_fb;
    settings.resolution = options.dpi;
    settings.mode = static_cast<uint8_t>(options.mode);
    settings.feederEnabled = feeder ? 1 : 0;

    int errors = 0;
    QObject::connect(&sdk, &VexaScanSDK::sigPageCompleteBack, &app, [&](QString path, int width, int height) {
        const std::string file = path.toStdString();
        const bool added = jpegPages ? pages.appendRGBDataImageFromJpg(file, width, height)
                                     : pages.appendRGBDataImage(file, width, height);
        std::printf("page %d: %dx%d %s\n", pages.getImageCount(), width, height, added ? "processed" : "refused");
        if (!added)
            ++errors;
    });
    QObject::connect(&sdk, &VexaScanSDK::sigErrCallBack, &app, [&](int status) {
        std::fprintf(stderr, "scan-job: scan ended with status %d (%s)\n", status,
                     sane_strstatus(static_cast<SANE_Status>(status)));
        ++errors;
    });
    QObject::connect(&sdk, &VexaScanSDK::sigJobCompleteBack, &app, [&] { app.quit(); });

    QDir().mkpath(InstallRoot::Path("scan/tmp"));
    const SANE_Status started = sdk.StartScan(settings, InstallRoot::PathStd(VEXA_PAGE_PREFIX));
    if (started != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "scan-job: the scan did not start: %s\n", sane_strstatus(started));
        return 1;
    }
    sdk.start();
    app.exec();

    if (pages.getImageCount() == 0) {
        std::fprintf(stderr, "scan-job: no page was scanned\n");
        return 1;
    }
    if (!pages.save(options.output)) {
        std::fprintf(stderr, "scan-job: saving %s failed\n", qPrintable(options.output));
        return 1;
    }
    std::printf("saved %d page(s) as %s\n", pages.getImageCount(), qPrintable(options.output));
    return errors == 0 ? 0 : 1;
}
