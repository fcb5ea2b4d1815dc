// scan-job: one scan job from start to saved document, on the real engine,
// for the demo run (see scanjob.h).
//
//   scan-job [--device N] [--feeder] [--dpi N] [--mode color|gray|mono]
//            [--format jpg|png|bmp|tif|pdf|ofd] OUTPUT_BASE

#include "scanjob.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    scanjob::JobOptions options;
    if (!scanjob::ParseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: scan-job [--device N] [--feeder] [--dpi N] [--mode color|gray|mono] "
                             "[--format jpg|png|bmp|tif|pdf|ofd] OUTPUT_BASE\n");
        return 2;
    }
    vexa::Libimageprocess pages;
    return scanjob::RunJob(options, pages);
}
