#ifndef TOOLBOX_CLEANFORM_H
#define TOOLBOX_CLEANFORM_H

#include "baseform.h"

namespace Ui {
class CleanForm;
}

class CleanForm : public BaseForm
{
    Q_OBJECT

public:
    explicit CleanForm(QWidget *parent = nullptr);
    ~CleanForm() override;

    void InitForm() override;

public slots:
    void OnComboBoxDeviceChanged(int index) override;

private:
    Ui::CleanForm *m_ui;
};

#endif
