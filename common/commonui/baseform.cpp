/*
 * Provides the common frame of the tool's pages: a title, a printer selector, a back button,
 * message boxes and forwarders to the shared printer and UDP functions. RefreshDeviceCombobox
 * loads the queues into m_listPrinterInfo and the combo box in the same order, and CurrentPrinter
 * uses the selected index to find the record again. The two must therefore change together.
 * Selection changes go to the page's own handler, while the back button emits a signal for whoever
 * switches pages.
 */
#include "baseform.h"
#include "ui_baseform.h"

#include "UtilPrinterList.h"
#include "UtilUdp.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

const char *const kTitle = "澜拓激光打印工具";

// Runs a modal box and returns exec()'s result, which is the value of the standard button chosen.
int ShowMessageBox(const QString &text, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kTitle), text, buttons);
    box.setWindowModality(Qt::ApplicationModal);
    // button() gives null for a button that was not asked for, so one helper serves both the
    // one-button and the two-button box.
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("确  定"));
    if (QAbstractButton *cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("取  消"));
    box.setDefaultButton(defaultButton);
    return box.exec();
}

}  // namespace

BaseForm::BaseForm(QWidget *parent) : QWidget(parent), ui(new Ui::BaseForm)
{
    ui->setupUi(this);
    resize(400, 400);

    m_labelTitle = new QLabel(this);
    m_labelTitle->setGeometry(10, 10, 150, 26);
    QFont font = m_labelTitle->font();
    font.setPointSize(15);
    m_labelTitle->setFont(font);

    m_labelPrinterName = new QLabel(QStringLiteral("打印机名称"), this);
    m_labelPrinterName->setGeometry(35, 50, 115, 18);

    m_comboBoxDevice = new QComboBox(this);
    m_comboBoxDevice->setGeometry(150, 50, 220, 20);

    m_buttonBack = new QPushButton(QStringLiteral("返回"), this);
    const int backWidth = 80;
    // Uses the width set by resize() above: (400 - 80) / 2 = 160. The position is fixed and does
    // not follow a later resize.
    m_buttonBack->setGeometry((width() - backWidth) / 2, 360, backWidth, 26);

    // Connected while the box is still empty, so no index change calls the handler before the
    // derived page is built.
    connect(m_comboBoxDevice, &QComboBox::currentIndexChanged, this,
            &BaseForm::OnComboBoxDeviceChanged);
    connect(m_buttonBack, &QPushButton::clicked, this, &BaseForm::OnButtonBackClicked);
}

BaseForm::~BaseForm()
{
    // The page part of this object is gone already; the combo box, destroyed
    // with the children after this, must not reach its pure handler.
    disconnect(m_comboBoxDevice, nullptr, this, nullptr);
    delete ui;
}

void BaseForm::OnButtonBackClicked()
{
    // The signal carries 0 whichever page is open; the receiver decides what to show.
    emit SgnChangeForm(0);
}

void BaseForm::RefreshDeviceCombobox()
{
    // The list is replaced first because clear() and the first addItem() can already emit
    // currentIndexChanged, and a handler calling CurrentPrinter must find the new rows.
    m_listPrinterInfo = GetPrinterInfo();
    m_comboBoxDevice->clear();
    for (const stPrinterInfo &printer : m_listPrinterInfo)
        m_comboBoxDevice->addItem(printer.strName);
    if (!m_listPrinterInfo.isEmpty())
        m_comboBoxDevice->setCurrentIndex(0);
}

bool BaseForm::CurrentPrinter(stPrinterInfo &printer) const
{
    const int index = m_comboBoxDevice->currentIndex();
    // The index is -1 while nothing is selected, for example with no printers installed; `printer`
    // is then left as it was.
    if (index < 0 || index >= m_listPrinterInfo.size())
        return false;
    printer = m_listPrinterInfo.at(index);
    return true;
}

QList<stPrinterInfo> BaseForm::GetPrinterInfo()
{
    // The leading :: matters in this and the following forwarders: without it the name would find
    // the member itself and recurse.
    return ::GetPrinterInfo();
}

void BaseForm::InitStPrinterInfo(stPrinterInfo &info)
{
    ::InitStPrinterInfo(info);
}

bool BaseForm::GetPrinterVidPid(QString port, int &vid, int &pid)
{
    return ::GetPrinterVidPid(port, vid, pid);
}

bool BaseForm::CheckDriverMatch(QString queueName, QString &makeModel)
{
    return ::CheckDriverMatch(queueName, makeModel);
}

bool BaseForm::IsIPValid(QString text)
{
    return ::IsIPValid(text);
}

// Blocks the calling thread until a reply or the time-out. A result of 0 also covers "no reply",
// so callers must look at *received as well.
int BaseForm::UDPSendRecvData(QString ip, unsigned char *request, int length, unsigned char *reply,
                              int size, int *received)
{
    return ::UDPSendRecvData(ip, request, length, reply, size, received);
}

int BaseForm::ShowMessageBoxOk(QString text)
{
    return ShowMessageBox(text, QMessageBox::Ok, QMessageBox::Ok);
}

int BaseForm::ShowMessageBoxOkCancel(QString text)
{
    // Cancel is the default, so pressing Enter straight away does not confirm.
    return ShowMessageBox(text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
}
