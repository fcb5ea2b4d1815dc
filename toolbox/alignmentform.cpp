#include "alignmentform.h"
#include "ui_alignmentform.h"

#include <QLabel>

AlignmentForm::AlignmentForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::AlignmentForm)
{
    m_ui->setupUi(this);
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("校准"));
}

AlignmentForm::~AlignmentForm()
{
    delete m_ui;
}

void AlignmentForm::InitForm()
{
    RefreshDeviceCombobox();
}

void AlignmentForm::OnComboBoxDeviceChanged(int)
{
}
