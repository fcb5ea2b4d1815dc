#ifndef IMGDETAILWIDGET_H
#define IMGDETAILWIDGET_H

// The detail window: a column of page thumbnails and a large zoomable view
// of one page, with zoom-in, zoom-out and rotate buttons.

#include <QDialog>
#include <QImage>
#include <memory>

class ImageView;
class PreviewWidget;
class QGridLayout;
namespace Ui {
class ImgDetailWidget;
}

class ImgDetailWidget : public QDialog
{
    Q_OBJECT
public:
    explicit ImgDetailWidget(QWidget* parent = nullptr);
    ~ImgDetailWidget() override;

    QGridLayout* getListLayout() const { return m_listLayout; }
    ImageView* getImageView() const;
    // The view's picture without resetting zoom and pan, without a repaint.
    void setBigImg(QImage image);
    int currentIndex() const { return m_currentIndex; }
    Ui::ImgDetailWidget* form() const { return m_ui.get(); }

signals:
    void previewWidgetChanged(PreviewWidget* w);
    void roat90(int index);

public slots:
    void manageScrollstuff(PreviewWidget* w);
    void changeBGImg(QImage image);
    void setRoatState(bool shown);

private slots:
    void on_scaleUp_clicked();
    void on_scalDown_clicked();
    void on_roat90_clicked();

private:
    int m_currentIndex = 0;
    std::unique_ptr<Ui::ImgDetailWidget> m_ui;
    QGridLayout* m_listLayout = nullptr;
};

#endif
