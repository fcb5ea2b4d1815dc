#ifndef TOOLBOX_ALIGNMENTFORM_H
#define TOOLBOX_ALIGNMENTFORM_H

#include "baseform.h"

namespace Ui {
class AlignmentForm;
}

class AlignmentForm : public BaseForm
{
    Q_OBJECT

public:
    explicit AlignmentForm(QWidget *parent = nullptr);
    ~AlignmentForm() override;

    void InitForm() override;

public slots:
    void OnComboBoxDeviceChanged(int index) override;

private:
    Ui::AlignmentForm *m_ui;
};

#endif
