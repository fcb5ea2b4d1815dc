#include "netsecurityform.h"
#include "ui_netsecurityform.h"

#include <QLabel>

NetSecurityForm::NetSecurityForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::NetSecurityForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("网络安全防护"));
}

NetSecurityForm::~NetSecurityForm()
{
    delete m_ui;
}

void NetSecurityForm::InitForm()
{
    RefreshDeviceCombobox();
}

void NetSecurityForm::OnComboBoxDeviceChanged(int)
{
}
