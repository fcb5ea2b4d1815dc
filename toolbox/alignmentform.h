#ifndef TOOLBOX_ALIGNMENTFORM_H
#define TOOLBOX_ALIGNMENTFORM_H

#include "baseform.h"

class QSpinBox;

namespace Ui {
class AlignmentForm;
}

// The alignment page: has the selected printer (USB or UDP) print an
// alignment sheet, then sends the seven numbers the user reads off it. The
// home page has no button for it.
class AlignmentForm : public BaseForm
{
    Q_OBJECT

public:
    static constexpr int kRows = 7;

    explicit AlignmentForm(QWidget *parent = nullptr);
    ~AlignmentForm() override;

    void InitForm() override;
    // true: the value phase (rows, hint and "完成校准" shown, printer box
    // locked); false: the print phase.
    void SetAlignmentEnable(bool enable);

    // The sheet request (10 bytes); returns its length.
    static int SheetRequest(unsigned char *frame);
    // The finish request (39 bytes) for the numbers of the seven boxes.
    static int FinishRequest(const int values[kRows], unsigned char *frame);

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnButtonPrintClicked();
    void OnButtonFinishClicked();

private:
    Ui::AlignmentForm *m_ui;
    QLabel *m_labelIntro;
    QLabel *m_labelHint;
    QLabel *m_labelNumbers[kRows];
    QLabel *m_labelPictures[kRows];
    QSpinBox *m_spinValues[kRows];
    QPushButton *m_buttonPrint;
    QPushButton *m_buttonFinish;
};

#endif
