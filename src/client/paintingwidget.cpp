/*
 * Turns mouse events into changes of one selection rectangle and paints it with its handles. With
 * no drag under way, hover sets the cursor shape and the side flags; a press then starts a move or
 * a resize, and later moves go to moveWith or resizeTo. The cursor shape is working state, not
 * mere decoration: with the side flags it tells resizeTo which corner or edge to drag. The minimum
 * size is enforced only when painting.
 */
#include "paintingwidget.h"

#include <algorithm>

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

namespace {
// A side of 15 pixels or less (or a side turned over by a drag) snaps to this.
constexpr int kMinSide = 15;
// Must stay above kMinSide: paintEvent asks for another paint after a snap, and a side still too
// short would snap again without end.
constexpr int kSnapSide = 17;
}

PaintingWidget::PaintingWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is down, and hover could not prepare
    // the cursor before a press.
    setMouseTracking(true);
}

PaintingWidget::~PaintingWidget()
{
    qDebug("PaintingWidget deleted\n");
}

void PaintingWidget::resetRect()
{
    m_rect = RectWithBorder(m_initTopLeft, m_initBottomRight);
}

void PaintingWidget::hover(const QPoint& p)
{
    // side is true for left or top. A corner needs only the horizontal flag, as the diagonal shape
    // settles the rest: SizeBDiagCursor with left means bottom left.
    struct Rule { RectWithBorder::Handle handle; Qt::CursorShape shape; bool horizontal; bool side; };
    static const Rule rules[] = {
        {RectWithBorder::TopLeft, Qt::SizeFDiagCursor, true, true},
        {RectWithBorder::TopRight, Qt::SizeBDiagCursor, true, false},
        {RectWithBorder::BottomLeft, Qt::SizeBDiagCursor, true, true},
        {RectWithBorder::BottomRight, Qt::SizeFDiagCursor, true, false},
        {RectWithBorder::Top, Qt::SizeVerCursor, false, true},
        {RectWithBorder::Bottom, Qt::SizeVerCursor, false, false},
        {RectWithBorder::Left, Qt::SizeHorCursor, true, true},
        {RectWithBorder::Right, Qt::SizeHorCursor, true, false},
    };
    // The first match wins, so corners take precedence where handles overlap on a small selection.
    for (const Rule& r : rules) {
        if (m_rect.handle(r.handle).contains(p)) {
            setCursor(r.shape);
            (r.horizontal ? m_horizontalSide : m_verticalSide) = r.side;
            return;
        }
    }
    setCursor(Qt::ArrowCursor);
}

void PaintingWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Handles reach into the rectangle, so the arrow cursor is what tells a move from a resize.
    if (m_rect.rect().contains(p) && cursor().shape() == Qt::ArrowCursor) {
        m_moving = true;
        emit sigChangeSizeFlag(true);
        // Keeps the grabbed point under the pointer: a press at (100, 60) with the corner at (15,
        // 15) gives (-85, -45), and a move to (110, 70) puts the corner at (25, 25).
        const QPoint offset = m_rect.rect().topLeft() - p;
        m_offsetX = offset.x();
        m_offsetY = offset.y();
        return;
    }
    for (int h = 0; h < RectWithBorder::HandleCount; ++h) {
        if (m_rect.handle(RectWithBorder::Handle(h)).contains(p)) {
            m_resizing = true;
            emit sigChangeSizeFlag(true);
            return;
        }
    }
}

void PaintingWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_moving = false;
    m_resizing = false;
    m_offsetX = 0;
    m_offsetY = 0;
}

// hover is not called during a drag, so the chosen corner or edge stays fixed until the release.
void PaintingWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (m_resizing)
        resizeTo(p);
    else if (m_moving)
        moveWith(p);
    else
        hover(p);
}

void PaintingWidget::resizeTo(const QPoint& p)
{
    // Points outside the widget are ignored; the selection keeps its last size.
    if (!rect().contains(p))
        return;
    switch (cursor().shape()) {
    case Qt::SizeFDiagCursor:
        m_horizontalSide ? m_rect.setTopLeft(p) : m_rect.setBottomRight(p);
        break;
    case Qt::SizeBDiagCursor:
        m_horizontalSide ? m_rect.setBottomLeft(p) : m_rect.setTopRight(p);
        break;
    case Qt::SizeVerCursor:
        m_verticalSide ? m_rect.setTop(p.y()) : m_rect.setBottom(p.y());
        break;
    case Qt::SizeHorCursor:
        m_horizontalSide ? m_rect.setLeft(p.x()) : m_rect.setRight(p.x());
        break;
    default:
        break;
    }
    repaint();
}

void PaintingWidget::moveWith(const QPoint& p)
{
    QRect& r = m_rect.rect();
    if (r.width() + r.height() >= width() + height()) {
        r.setWidth(width());
        r.setHeight(height());
        return;
    }
    // In a widget 400 wide, a selection 241 wide starts at 158 at most, as 158 + 241 is 399.
    int left = std::max(0, p.x() + m_offsetX);
    int top = std::max(0, p.y() + m_offsetY);
    // Stops one pixel short of the right and bottom edges.
    if (left + r.width() > width() - 1)
        left = width() - 1 - r.width();
    if (top + r.height() > height() - 1)
        top = height() - 1 - r.height();
    m_rect.moveTo(left, top);
    repaint();
}

void PaintingWidget::paintEvent(QPaintEvent*)
{
    QRect& r = m_rect.rect();
    // A turned-over side has a width or height of zero or less and is caught here too. One side is
    // mended per paint, the width first; the update brings the other one its turn.
    if (r.width() <= kMinSide || r.height() <= kMinSide) {
        if (r.width() <= kMinSide)
            r.setWidth(kSnapSide);
        else
            r.setHeight(kSnapSide);
        m_rect.setCorner();
        // Ends the drag, or the next mouse move would shrink the side again.
        m_moving = false;
        m_resizing = false;
        update();
        return;
    }
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 2, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(r);
    painter.setPen(QPen(Qt::gray, 2, Qt::SolidLine));
    painter.setBrush(QBrush(Qt::gray, Qt::SolidPattern));
    for (int h = 0; h < RectWithBorder::HandleCount; ++h)
        painter.drawRect(m_rect.handle(RectWithBorder::Handle(h)));
}
