/*
 * Shows one picture fitted into the widget and lets the user zoom and drag it. The zoom slots and
 * the drag handler change only the scale or the pan offset and request a repaint; paintEvent then
 * works out which part of the scaled picture is visible and draws it from a cached rendering.
 * Whenever the picture, scale, fitted size, visible part or device pixel ratio differs from what
 * the cache was made for, rebuildCache renders it again. Picture and cache rectangles are relative
 * to an origin at the view centre plus the pan, so zooming keeps that point fixed on screen.
 */
#include "imageview.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWheelEvent>

namespace {
constexpr double kZoomStep = 0.2;
constexpr double kZoomMax = 20.0;
constexpr double kZoomMin = 0.2;

// The picture's rectangle around the drawing origin before the zoom.
QRect pictureRect(QSize fit)
{
    return QRect(-(fit.width() / 2), -(fit.height() / 2), fit.width(), fit.height());
}
}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

QSize ImageView::fittedSize(QSize picture, QSize view)
{
    if (picture.isEmpty())
        return QSize();
    // The width is worked out again from the final height, so whichever side limits the picture,
    // its proportions hold. A 2000x1000 picture in a 500x400 view gives 500x250; in a 500x200 view
    // the height is cut to 200 and the width follows as 400. An extremely wide picture can end at
    // height 0, which paintEvent treats as nothing to draw.
    const double ratio = double(picture.width()) / picture.height();
    const int w0 = std::min(picture.width(), view.width());
    const int h = std::min(int(w0 / ratio), view.height());
    return QSize(int(h * ratio), h);
}

void ImageView::paintPicture(QPainter& painter, const QImage& image, QSize view, double scale, QPoint pan)
{
    if (image.isNull())
        return;
    const QSize fit = fittedSize(image.size(), view);
    painter.save();
    // Translating before scaling keeps the pan in view pixels: a pan of 10 moves the picture by 10
    // pixels at any zoom.
    painter.translate(view.width() / 2 + pan.x(), view.height() / 2 + pan.y());
    painter.scale(scale, scale);
    painter.drawImage(pictureRect(fit), image);
    painter.restore();
}

void ImageView::setPicture(const QImage& image)
{
    m_image = image;
}

void ImageView::changeBGImg(QImage image)
{
    m_image = std::move(image);
    m_scale = 1.0;
    m_panX = 0;
    m_panY = 0;
    update();
}

void ImageView::onLoadImage(bool) {}

void ImageView::onZoomInImage(bool)
{
    if (m_scale >= kZoomMax)
        return;
    m_scale += kZoomStep;
    update();
}

void ImageView::onZoomOutImage(bool)
{
    // Step first, then clamp: from 0.2 the subtraction reaches about 0, and the clamp restores
    // 0.2, so the scale never becomes zero or negative.
    m_scale -= kZoomStep;
    if (m_scale <= kZoomMin)
        m_scale = kZoomMin;
    update();
}

void ImageView::onPresetImage(bool)
{
    m_scale = 1.0;
    m_panX = 0;
    m_panY = 0;
    update();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    m_lastPos = event->position().toPoint();
    m_dragging = true;
}

void ImageView::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    setCursor(Qt::ArrowCursor);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setCursor(Qt::SizeAllCursor);
    const QPoint pos = event->position().toPoint();
    m_panX += pos.x() - m_lastPos.x();
    m_panY += pos.y() - m_lastPos.y();
    // The next move is measured from here; without this each event would add the whole distance
    // since the press again.
    m_lastPos = pos;
    update();
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    // A horizontal-only wheel (or a tilted one) reports its turn in x.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta > 0)
        onZoomInImage();
    else
        onZoomOutImage();
    update();
}

void ImageView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

void ImageView::rebuildCache(const QRect& region, QSize fit)
{
    // Device pixels, so that a scaled screen shows the page as sharp as a
    // direct paint would.
    const qreal dpr = devicePixelRatioF();
    m_cache = QImage((QSizeF(region.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    {
        // The same transform and the same clipped area as a direct paint,
        // shifted by whole pixels, so the painter samples the same source
        // pixels (its stepping starts at the clip's edge).
        QPainter painter(&m_cache);
        painter.translate(-region.x(), -region.y());
        painter.scale(m_scale, m_scale);
        painter.drawImage(pictureRect(fit), m_image);
    }
    m_cacheRect = region;
    m_cacheKey = m_image.cacheKey();
    m_cacheScale = m_scale;
    m_cacheFit = fit;
    m_cacheDpr = dpr;
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A QWidget subclass with its own paintEvent gets its style sheet background and border only
    // by drawing PE_Widget itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (m_image.isNull())
        return;

    const QSize fit = fittedSize(m_image.size(), size());
    if (fit.isEmpty())
        return;
    const QPoint origin(width() / 2 + m_panX, height() / 2 + m_panY);
    const QRectF scaled(QPointF(pictureRect(fit).topLeft()) * m_scale, QSizeF(fit) * m_scale);
    // Both rectangles are relative to the origin. With a 400x400 view, no pan, a 400x200 fit and
    // scale 2, the picture covers (-400,-200) 800x400 and the widget (-200,-200) 400x400, so the
    // cache needs only the latter and never outgrows the widget.
    const QRect visible = scaled.toAlignedRect() & QRect(-origin, size());
    if (visible.isEmpty())
        return;
    if (m_cache.isNull() || m_cacheKey != m_image.cacheKey() || m_cacheScale != m_scale || m_cacheFit != fit ||
        m_cacheRect != visible || m_cacheDpr != devicePixelRatioF())
        rebuildCache(visible, fit);
    painter.drawImage(origin + m_cacheRect.topLeft(), m_cache);
}
