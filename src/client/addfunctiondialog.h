#ifndef ADDFUNCTIONDIALOG_H
#define ADDFUNCTIONDIALOG_H

// The crop dialog: a preview canvas with the page picture on which the user
// draws the rectangle one page is cut to; reported in page pixels.

#include <QDialog>
#include <QRect>
#include <memory>

class BgWidget;
namespace Ui {
class AddFunctionDialog;
}

class AddFunctionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddFunctionDialog(QWidget* parent = nullptr);
    ~AddFunctionDialog() override;

    BgWidget* canvas() const { return m_canvas; }
    // Canvas pixels per page pixel, across and down.
    void setRates(double horizontal, double vertical);
    double horizontalRate() const { return m_hRate; }
    double verticalRate() const { return m_vRate; }
    // The selection mapped to page pixels, each value cut towards zero.
    QRect pageRect() const;

signals:
    void addFunctionDialogSaved(QRect rect);
    void closeWithoutSave(int state);

private slots:
    void on_AddFunction_SaveBtn_clicked();
    void on_ADDfunction_CancelBtn_clicked();

private:
    BgWidget* m_canvas = nullptr;
    double m_hRate = 1.0;
    double m_vRate = 1.0;
    bool m_saved = false;
    std::unique_ptr<Ui::AddFunctionDialog> m_ui;
};

#endif
