#include "netform.h"
#include "ui_netform.h"

#include <QLabel>

NetForm::NetForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::NetForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("网络配置"));
}

NetForm::~NetForm()
{
    delete m_ui;
}

void NetForm::InitForm()
{
    RefreshDeviceCombobox();
}

void NetForm::OnComboBoxDeviceChanged(int)
{
}
