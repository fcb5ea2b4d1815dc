#ifndef TESTS_SUPPORT_SCANJOB_H
#define TESTS_SUPPORT_SCANJOB_H

// One scan job from start to saved document, on the real engine: the scan
// thread over the backend module under the install root, the page list with
// its processing pipeline, and the document export, set up as the scanner
// window sets them up. The scan-job program is a thin main over this; tests
// run it in-process against a private tree.

#include "libimageprocess.h"

#include <QString>
#include <QStringList>

namespace scanjob {

enum class Mode { Mono, Gray, Color };

struct JobOptions {
    int device = 0;
    bool feeder = false;
    int dpi = 200;
    Mode mode = Mode::Color;
    vexa::vexa_image_format format = vexa::vexa_image_pdf;
    QString output;
};

// The command line (program name first); false for a malformed one.
bool ParseOptions(const QStringList &arguments, JobOptions &options);

// Runs the job into `pages` and saves it to options.output; the exit status of
// the program (0 done, 1 failed, 2 bad device index). Needs a running
// QGuiApplication; it waits in a local event loop, so the application goes on.
int RunJob(const JobOptions &options, vexa::Libimageprocess &pages);

}  // namespace scanjob

#endif
