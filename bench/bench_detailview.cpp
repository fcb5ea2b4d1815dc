// Paint time of the detail view (600 x 464) for A4 pages at 300, 600 and
// 1200 dpi at scales 1.0 and 3.0: the first paint after a new picture, a
// repaint of the unchanged view, a repaint after a pan step, and, for
// comparison, a paint straight from the full page as a view without its
// cached picture would do it. Best of five, in milliseconds.
// Usage: bench_detailview [dpi ...]   (runs offscreen unless told otherwise)
#include "benchtiming.h"
#include "imageview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// A white A4 page with dark text lines and a photo block.
QImage Page(int dpi, QImage::Format format)
{
    const int w = 210 * dpi * 10 / 254, h = 297 * dpi * 10 / 254;
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    const int line = dpi / 6;
    for (int y = dpi; y < h / 2; y += line)
        p.fillRect(dpi, y, w - 2 * dpi, line / 3, QColor(40, 40, 40));
    QLinearGradient g(0, h / 2, w, h);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::yellow);
    p.fillRect(dpi, h / 2 + dpi / 2, w - 2 * dpi, h / 2 - dpi, g);
    p.end();
    return format == QImage::Format_RGB32 ? page : page.convertToFormat(format);
}

double BestOf5(const std::function<void()>& prepare, const std::function<void()>& run)
{
    return BestOf(5, prepare, run);
}

void Drag(ImageView& view, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, view.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
}

void Bench(int dpi, QImage::Format format, const char* formatName)
{
    const QImage page = Page(dpi, format);
    std::printf("A4 at %d dpi, %s (%d x %d)\n", dpi, formatName, page.width(), page.height());
    ImageView view;
    view.resize(600, 464);
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] { view.render(&target, QPoint(), QRegion(), QWidget::DrawChildren); };
    for (const int zoomSteps : {0, 10}) {
        const auto setScale = [&] {
            view.changeBGImg(page.copy(0, 0, page.width(), page.height()));  // a new picture each time
            for (int i = 0; i < zoomSteps; ++i)
                view.onZoomInImage();
        };
        const double scale = 1.0 + 0.2 * zoomSteps;
        const double first = BestOf5(setScale, paint);
        const double again = BestOf5(paint, paint);
        const double pan = BestOf5([&] { paint(); Drag(view, QPoint(300, 200), QPoint(303, 198)); }, paint);
        const double direct = BestOf5([] {}, [&] {
            QPainter p(&target);
            ImageView::paintPicture(p, page, view.size(), view.scale(), view.panOffset());
        });
        std::printf("  scale %.1f: first paint %7.1f ms, repaint %6.2f ms, after a pan step %6.2f ms, "
                    "uncached paint %7.1f ms\n",
                    scale, first, again, pan, direct);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> dpis;
    for (int i = 1; i < argc; ++i)
        dpis << QByteArray(argv[i]).toInt();
    if (dpis.isEmpty())
        dpis = {300, 600, 1200};
    for (int dpi : dpis) {
        Bench(dpi, QImage::Format_RGB32, "colour");
        Bench(dpi, QImage::Format_Indexed8, "gray, 8 bit");
    }
    return 0;
}
