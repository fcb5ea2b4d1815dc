// Times each page routine on generated A4 pages at 300 and 600 dpi and
// prints the best of three runs in milliseconds.
// Usage: bench_imageroutines [dpi ...]   (QT_QPA_PLATFORM=offscreen)
#include "benchtiming.h"
#include "imagedata.h"
#include "imagehelper.h"
#include "pagegen.h"
#include "skewmanager.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Every row goes through here with the same three rounds, so the printed figures stay comparable
// with each other.
double BestOf3(const std::function<void()>& prepare, const std::function<void()>& run)
{
    return BestOf(3, prepare, run);
}

// The measurement is an argument, so it has finished before its line is printed. Names are padded
// to 44 columns; a longer one would push its figure out of line.
void Row(const char* what, double ms)
{
    std::printf("  %-44s %9.1f ms\n", what, ms);
}

void Bench(int dpi)
{
    // The 2.0 and 3.0 are repeated by hand in the labels of the estimates printed below, so change
    // both together.
    const QImage text = pagegen::TextPage(dpi, 2.0);
    const QImage photo = pagegen::PhotoPage(dpi, 3.0);
    std::printf("A4 at %d dpi (%d x %d)\n", dpi, text.width(), text.height());
    QImage work;
    // Makes the prepare step: a deep copy of the source into the shared work image, so a routine
    // that alters the page in place starts from the same pixels each round. The source is held by
    // reference and must outlive the call, as text and photo do; a temporary would dangle.
    auto fresh = [&](const QImage& src) { return [&work, &src] { work = src.copy(); }; };

    Row("Image_ResetBackcolor (text)", BestOf3(fresh(text), [&] { ImageHelper::Image_ResetBackcolor(&work, 0xFFFFFFFF, 3); }));
    Row("Image_ResetBackcolor (photo)", BestOf3(fresh(photo), [&] { ImageHelper::Image_ResetBackcolor(&work, 0xFFFFFFFF, 3); }));
    Row("Image_DetectMaxRect(reset) (text)", BestOf3(fresh(text), [&] { ImageHelper::Image_DetectMaxRect(&work, true); }));
    Row("Image_MedianBlur(3) (text)", BestOf3(fresh(text), [&] { ImageHelper::Image_MedianBlur(&work, 3); }));
    // Here the copy belongs to the measured work, since the next row gets its levels without one.
    Row("copy + Image_ResetBackcolor + GrayLevels", BestOf3([] {}, [&] {
            QImage copy = text.copy();
            ImageHelper::Image_ResetBackcolor(&copy, 0xFFFFFFFF, 3);
            ImageHelper::GrayLevels(copy);
        }));
    Row("ResetGrayLevels (same levels, no copy)", BestOf3([] {}, [&] { ImageHelper::ResetGrayLevels(text, 0xFFFFFFFF, 3); }));
    Row("GrayLevels (text)", BestOf3(fresh(text), [&] { ImageHelper::GrayLevels(work); }));
    Row("To8bppGrayImage (text)", BestOf3(fresh(text), [&] { ImageHelper::CUIImage(&work).To8bppGrayImage(); }));

    const QByteArray textGray = ImageHelper::GrayLevels(text);
    const QByteArray photoGray = ImageHelper::GrayLevels(photo);
    // These pointers borrow the byte arrays' memory, so both arrays must stay alive and unchanged
    // through the rows below.
    const auto* tg = reinterpret_cast<const uchar*>(textGray.constData());
    const auto* pg = reinterpret_cast<const uchar*>(photoGray.constData());
    Row("IsTextImage (text)", BestOf3([] {}, [&] { ImageFunctions::IsTextImage(tg, text.width(), text.height()); }));
    // Shared by all estimator rows, so each estimate has to be printed before the next row
    // overwrites it.
    double angle = 0;
    Row("GetSkewAngle text estimator", BestOf3([] {}, [&] {
            ImageData data;
            data.Load(tg, text.width(), text.height(), 1);
            SkewManager().GetSkewAngle(true, data, angle, 0);
        }));
    // The angle is in radians: 0.0349 * 180 / pi prints as 2.00.
    std::printf("  %-44s %9.2f deg\n", "  estimate for 2.0", angle * 180 / 3.141592653589793);
    Row("BlurToEdges (photo)", BestOf3([] {}, [&] {
            ImageData data;
            data.Load(pg, photo.width(), photo.height(), 1);
            data.BlurToEdges(0);
        }));
    // Loads the plain gray levels again; nothing is carried over from the blur row.
    Row("GetSkewAngle boundary estimator (photo)", BestOf3([] {}, [&] {
            ImageData data;
            data.Load(pg, photo.width(), photo.height(), 1);
            SkewManager().GetSkewAngle(false, data, angle, 0);
        }));
    std::printf("  %-44s %9.2f deg\n", "  estimate for 3.0", angle * 180 / 3.141592653589793);
    // The deskew step of a text page: levels of the reset page, test, estimate.
    Row("deskew step (text page)", BestOf3(fresh(text), [&] {
            const QByteArray g = ImageHelper::ResetGrayLevels(work, 0xFFFFFFFF, 3);
            const auto* p = reinterpret_cast<const uchar*>(g.constData());
            // The test's answer picks the estimator, so this row's time depends on it.
            const bool isText = ImageFunctions::IsTextImage(p, work.width(), work.height());
            ImageData data;
            data.Load(p, work.width(), work.height(), 1);
            SkewManager().GetSkewAngle(isText, data, angle, 0);
        }));
}

} // namespace

int main(int argc, char** argv)
{
    // Takes Qt's own options, such as -platform, out of argc and argv, so it must come before the
    // loop reads the sizes.
    QGuiApplication app(argc, argv);
    std::vector<int> dpis;
    for (int i = 1; i < argc; ++i)
        dpis.push_back(std::atoi(argv[i]));
    if (dpis.empty())
        dpis = {300, 600};
    for (int dpi : dpis)
        Bench(dpi);
    return 0;
}
