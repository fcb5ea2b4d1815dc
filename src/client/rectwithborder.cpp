/*
 * Keeps eight handle squares in step with a selection rectangle: each setter changes m_rect and
 * then has setCorner place all handles anew. Code that changes the rectangle through the writable
 * rect() must call setCorner itself. Corners are not put in order, so a drag past the opposite
 * side leaves a width or height of zero or less.
 */
#include "rectwithborder.h"

// The handles have no size until init is called; setCorner only moves them.
RectWithBorder::RectWithBorder() = default;

RectWithBorder::RectWithBorder(QPoint topLeft, QPoint bottomRight) : m_rect(topLeft, bottomRight)
{
    init();
}

void RectWithBorder::init()
{
    for (QRect& h : m_handles)
        h = QRect(QPoint(0, 0), m_handleSize);
    setCorner();
}

void RectWithBorder::setCorner()
{
    // 7 / 2 is 3, which centres a handle on its corner: a left side at 15 gives a handle from 12
    // to 18.
    const int half = m_handleSize.width() / 2;
    // For sides at 15 and 255 this is 135, so the top handle covers 135 to 141.
    const int cx = (m_rect.left() + m_rect.right()) / 2;
    const int cy = (m_rect.top() + m_rect.bottom()) / 2;
    m_handles[TopLeft].moveTo(m_rect.left() - half, m_rect.top() - half);
    m_handles[TopRight].moveTo(m_rect.right() - half, m_rect.top() - half);
    m_handles[BottomLeft].moveTo(m_rect.left() - half, m_rect.bottom() - half);
    m_handles[BottomRight].moveTo(m_rect.right() - half, m_rect.bottom() - half);
    // Edge handles are centred across their edge but start at its middle.
    m_handles[Top].moveTo(cx, m_rect.top() - half);
    m_handles[Left].moveTo(m_rect.left() - half, cy);
    m_handles[Right].moveTo(m_rect.right() - half, cy);
    m_handles[Bottom].moveTo(cx, m_rect.bottom() - half);
}

void RectWithBorder::setTopLeft(const QPoint& p)
{
    m_rect.setTopLeft(p);
    setCorner();
}

void RectWithBorder::setTopRight(const QPoint& p)
{
    m_rect.setTopRight(p);
    setCorner();
}

void RectWithBorder::setBottomLeft(const QPoint& p)
{
    m_rect.setBottomLeft(p);
    setCorner();
}

void RectWithBorder::setBottomRight(const QPoint& p)
{
    m_rect.setBottomRight(p);
    setCorner();
}

void RectWithBorder::setTop(int y)
{
    m_rect.setTop(y);
    setCorner();
}

void RectWithBorder::setLeft(int x)
{
    m_rect.setLeft(x);
    setCorner();
}

void RectWithBorder::setRight(int x)
{
    m_rect.setRight(x);
    setCorner();
}

void RectWithBorder::setBottom(int y)
{
    m_rect.setBottom(y);
    setCorner();
}

// Keeps the size, unlike the side and corner setters, which leave the opposite side in place.
void RectWithBorder::moveTo(int x, int y)
{
    m_rect.moveTo(x, y);
    setCorner();
}

void RectWithBorder::setRect(const QRect& r)
{
    m_rect = r;
    setCorner();
}
