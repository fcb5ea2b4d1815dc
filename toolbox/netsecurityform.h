#ifndef TOOLBOX_NETSECURITYFORM_H
#define TOOLBOX_NETSECURITYFORM_H

#include "baseform.h"

namespace Ui {
class NetSecurityForm;
}

class NetSecurityForm : public BaseForm
{
    Q_OBJECT

public:
    explicit NetSecurityForm(QWidget *parent = nullptr);
    ~NetSecurityForm() override;

    void InitForm() override;

public slots:
    void OnComboBoxDeviceChanged(int index) override;

private:
    Ui::NetSecurityForm *m_ui;
};

#endif
