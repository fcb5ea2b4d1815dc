#ifndef TOOLBOX_NETFORM_H
#define TOOLBOX_NETFORM_H

#include "baseform.h"

namespace Ui {
class NetForm;
}

class NetForm : public BaseForm
{
    Q_OBJECT

public:
    explicit NetForm(QWidget *parent = nullptr);
    ~NetForm() override;

    void InitForm() override;

public slots:
    void OnComboBoxDeviceChanged(int index) override;

private:
    Ui::NetForm *m_ui;
};

#endif
