#ifndef BGWIDGET_H
#define BGWIDGET_H

// The preview canvas: a picture on 268 x 371 pixels with the selection
// overlay above it, a caption label and a label with the selection's size in
// millimetres.

#include <QImage>
#include <QWidget>

class QLabel;
class PaintingWidget;

class BgWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BgWidget(QWidget* parent = nullptr);

    // A null picture is refused ("img is null"); the current one stays.
    void setBgImg(const QImage& image);
    const QImage& bgImg() const { return m_bgImg; }

    PaintingWidget* paintingWidget() const { return m_painting; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* captionLabel() const { return m_captionLabel; }

    // Size in millimetres shown while the label does not follow the selection.
    void setShownSize(int width, int height);
    int shownWidth() const { return m_showWidth; }
    int shownHeight() const { return m_showHeight; }
    bool sizeFollowsSelection() const { return m_sizeFollowsSelection; }
    // Millimetres per canvas pixel, across and down.
    void setScale(double horizontal, double vertical);
    double horizontalScale() const { return m_scaleX; }
    double verticalScale() const { return m_scaleY; }
    bool isPlaceholder() const { return m_isPlaceholder; }

signals:
    void scanPreview();

public slots:
    void initUIdata(int unused = 0);
    void changeSizeFlage(bool follows);
    void setDrawzone(QSize size);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPlaceholder();

    QImage m_bgImg;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_captionLabel = nullptr;
    PaintingWidget* m_painting = nullptr;
    int m_showWidth = 0;
    int m_showHeight = 0;
    bool m_sizeFollowsSelection = false;
    double m_scaleX = 216.0 / 268.0;
    double m_scaleY = 297.0 / 371.0;
    bool m_isPlaceholder = true;
};

#endif
