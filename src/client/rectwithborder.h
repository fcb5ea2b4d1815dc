#ifndef RECTWITHBORDER_H
#define RECTWITHBORDER_H

// The selection rectangle of the preview canvas with its eight 7 x 7 handles.

#include <QPoint>
#include <QRect>
#include <QSize>

class RectWithBorder
{
public:
    // Handle order: the order in which the handles are stored.
    enum Handle { TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right, HandleCount };

    RectWithBorder();
    RectWithBorder(QPoint topLeft, QPoint bottomRight);

    void init();
    void setCorner();

    void setTopLeft(const QPoint& p);
    void setTopRight(const QPoint& p);
    void setBottomLeft(const QPoint& p);
    void setBottomRight(const QPoint& p);
    void setTop(int y);
    void setLeft(int x);
    void setRight(int x);
    void setBottom(int y);
    void moveTo(int x, int y);
    // The whole selection at once, handles placed.
    void setRect(const QRect& r);

    const QRect& rect() const { return m_rect; }
    QRect& rect() { return m_rect; }
    const QRect& handle(Handle h) const { return m_handles[h]; }
    QSize handleSize() const { return m_handleSize; }

private:
    QRect m_rect;  // Qt's inclusive corners: right = left + width - 1
    QSize m_handleSize{7, 7};
    QRect m_handles[HandleCount];
};

#endif
