#include "cleanform.h"
#include "ui_cleanform.h"

#include <QLabel>

CleanForm::CleanForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::CleanForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("清洁模式"));
}

CleanForm::~CleanForm()
{
    delete m_ui;
}

void CleanForm::InitForm()
{
    RefreshDeviceCombobox();
}

void CleanForm::OnComboBoxDeviceChanged(int)
{
}
