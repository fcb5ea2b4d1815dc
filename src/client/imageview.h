#ifndef IMAGEVIEW_H
#define IMAGEVIEW_H

// The large page view of the detail window: fits the page into its area,
// zooms in steps of 0.2 (0.2 to about 20) about the centre plus the pan
// offset, and pans by dragging.

#include <QImage>
#include <QWidget>

class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // The picture without resetting zoom and pan and without a repaint.
    void setPicture(const QImage& image);
    const QImage& picture() const { return m_image; }
    double scale() const { return m_scale; }
    QPoint panOffset() const { return QPoint(m_panX, m_panY); }
    bool isDragging() const { return m_dragging; }

    // Size of the picture at scale 1.0 in a view of the given size: fitted,
    // proportions kept, never enlarged beyond the picture's own pixels.
    static QSize fittedSize(QSize picture, QSize view);
    // Draws the picture as the view shows it, straight from the full picture
    // (no cache); the view's own painting gives the same pixels.
    static void paintPicture(QPainter& painter, const QImage& image, QSize view, double scale, QPoint pan);

public slots:
    void changeBGImg(QImage image);
    void onLoadImage(bool unused = false);
    void onZoomInImage(bool unused = false);
    void onZoomOutImage(bool unused = false);
    void onPresetImage(bool unused = false);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildCache(const QRect& region, QSize fit);

    QImage m_image;
    double m_scale = 1.0;
    int m_panX = 0;
    int m_panY = 0;
    QPoint m_lastPos;
    bool m_dragging = false;

    // The visible part of the scaled picture, in coordinates relative to the
    // drawing origin (view centre plus pan); repaints of an unchanged view
    // and pans that keep the same part visible are a plain copy.
    QImage m_cache;
    QRect m_cacheRect;
    qint64 m_cacheKey = 0;
    double m_cacheScale = 0.0;
    QSize m_cacheFit;
    qreal m_cacheDpr = 1.0;
};

#endif
