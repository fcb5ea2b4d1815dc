#ifndef PAINTINGWIDGET_H
#define PAINTINGWIDGET_H

// Transparent overlay of the preview canvas: draws the selection rectangle
// and lets the user move it (drag inside) or resize it (drag a handle).

#include <QWidget>

#include "rectwithborder.h"

class PaintingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PaintingWidget(QWidget* parent = nullptr);
    ~PaintingWidget() override;

    RectWithBorder& rectWithBorder() { return m_rect; }
    const RectWithBorder& rectWithBorder() const { return m_rect; }
    QRect selection() const { return m_rect.rect(); }
    // Back to the first rectangle, (15, 15) to (255, 335).
    void resetRect();
    bool isMoving() const { return m_moving; }
    bool isResizing() const { return m_resizing; }

signals:
    void sigChangeSizeFlag(bool changing);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void hover(const QPoint& p);
    void resizeTo(const QPoint& p);
    void moveWith(const QPoint& p);

    QPoint m_initTopLeft{15, 15};
    QPoint m_initBottomRight{255, 335};
    RectWithBorder m_rect{m_initTopLeft, m_initBottomRight};
    bool m_moving = false;
    bool m_resizing = false;
    bool m_horizontalSide = false;
    bool m_verticalSide = false;
    int m_offsetX = 0;
    int m_offsetY = 0;
};

#endif
