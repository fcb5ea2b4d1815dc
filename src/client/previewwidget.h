/*
 * Declares a thumbnail that reports clicks by signals and takes new images and the selection
 * through slots, so that its owner can wire it up by connections.
 */
#ifndef PREVIEWWIDGET_H
#define PREVIEWWIDGET_H

// One page thumbnail with its page number, for the page strip and the
// detail window's thumbnail column.

#include <QFrame>
#include <QImage>

class QLabel;

class PreviewWidget : public QFrame
{
    Q_OBJECT
public:
    explicit PreviewWidget(QWidget* parent = nullptr);

    void addPicLabel(QImage image, int index);
    void sendSignal();

    int pageIndex() const { return m_index; }
    bool isSelected() const { return m_selected; }
    QLabel* pictureLabel() const { return m_picLabel; }
    QLabel* numberLabel() const { return m_numLabel; }

signals:
    // Carries the widget and not the index, so it fits someoneGotClicked directly.
    void iGotClicked(PreviewWidget* self);
    void iGotDClicked(int index);

public slots:
    void someoneGotClicked(PreviewWidget* w);
    void setBrightness(int value);
    void setContract(int value);
    void setJiupian(int value);
    void setImage(QImage image, int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void initUI();
    void showPicture(const QImage& image);

    QLabel* m_picLabel = nullptr;
    QLabel* m_numLabel = nullptr;
    // Counted from 0, one less than the number shown. Until addPicLabel sets it, setImage accepts
    // index 0.
    int m_index = 0;
    int m_brightness = 0;
    int m_contrast = 0;
    int m_jiupian = 0;
    bool m_selected = false;
};

#endif
