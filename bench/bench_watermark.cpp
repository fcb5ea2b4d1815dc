// Time and peak memory of one watermark preview render as the watermark page
// runs it: the 4768 x 6824 preview page and its screen image (BMP). Each case
// runs in a forked child so that its peak memory (ru_maxrss) is its own; an
// idle child gives the baseline of the process itself.
//
//   bench_watermark [font file]     (default: the wqy Zen Hei font)
#include "watermark.h"

#include <QElapsedTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Case
{
    const char *name;
    std::wstring text;
    int size;
    bool wholeMark;   // render the whole mark image, as the print path does
};

// Runs `body` in a child; its peak resident memory in MiB, -1 on failure.
template <typename Body> double ChildPeakMiB(Body body)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string font = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
    const Case cases[] = {
        {"typical: 10 characters, 72 px, 45 deg", L"Confident!", 72, false},
        {"typical CJK: 10 characters, 72 px, 45 deg", L"内部资料请勿外传复制", 72, false},
        {"worst: 32 CJK characters, 576 px, 45 deg", std::wstring(L"内部资料请勿外传复制机密文件") + L"内部资料请勿外传复制机密文件" + L"绝密",
         576, false},
        {"worst, whole mark image (generate only)", std::wstring(L"内部资料请勿外传复制机密文件") + L"内部资料请勿外传复制机密文件" + L"绝密",
         576, true},
    };

    const double baseline = ChildPeakMiB([] { return true; });
    std::printf("font %s\n", font.c_str());
    std::printf("  %-44s %9s %11s\n", "case", "time", "peak RSS");
    std::printf("  %-44s %9s %8.1f MiB\n", "baseline (idle child)", "-", baseline);
    for (const Case &c : cases) {
        const double peak = ChildPeakMiB([&c, &font] {
            Water::CWatermark mark;
            mark.text = c.text;
            mark.font = font;
            mark.size = c.size;
            mark.angle = 45;
            mark.alpha = 10;
            QElapsedTimer timer;
            timer.start();
            bool ok;
            if (c.wholeMark) {
                Water::CWaterImage image;
                ok = mark.generate(image);
            } else {
                Water::CWaterImage page;
                ok = mark.preview(page, 4768, 6824);
                const std::vector<unsigned char> bmp = Water::ScreenImage(page);
                ok = ok && bmp.size() == 32537910;
            }
            std::printf("  %-44s %7.3f s", c.name, timer.nsecsElapsed() / 1e9);
            std::fflush(stdout);
            return ok;
        });
        std::printf(" %8.1f MiB\n", peak);
    }
    return 0;
}
