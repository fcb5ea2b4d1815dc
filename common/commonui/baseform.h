#ifndef COMMON_BASEFORM_H
#define COMMON_BASEFORM_H

#include "CommonDef.h"

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace Ui {
class BaseForm;
}

// The base of every toolbox page but the home page: a 400 x 400 page with a
// title label (the page sets its text), the caption "打印机名称", the printer
// combo box and the back button "返回", and the services all pages share.
//
// For page authors:
// - Implement InitForm(): the page stack calls it each time before it shows
//   the page; call RefreshDeviceCombobox() there.
// - Implement OnComboBoxDeviceChanged(int index). It runs during every
//   refresh: with -1 when a box that held entries is cleared (the printer
//   list is then already the new one) and with 0 when the first name of a
//   non-empty list is added. An empty printer list leaves the box at -1.
//   Guard -1 (and any index outside m_listPrinterInfo) before indexing the
//   list, or take the printer with CurrentPrinter(), which does.
// - The combo box is disconnected from OnComboBoxDeviceChanged when
//   ~BaseForm runs, so tearing the page down never calls into a page that is
//   already half destroyed.
// - Place your widgets relative to m_labelTitle, m_labelPrinterName,
//   m_comboBoxDevice and m_buttonBack. Emit SgnChangeForm(n) to show page n;
//   the back button emits SgnChangeForm(0), the home page.
// - The static services (printer list, ids, address check, UDP exchange,
//   message boxes) use no page state and may be called without a page.
class BaseForm : public QWidget
{
    Q_OBJECT

public:
    explicit BaseForm(QWidget *parent = nullptr);
    ~BaseForm() override;

    // Prepares the page before it is shown.
    virtual void InitForm() = 0;

    static QList<stPrinterInfo> GetPrinterInfo();
    static void InitStPrinterInfo(stPrinterInfo &info);
    static bool GetPrinterVidPid(QString port, int &vid, int &pid);
    static bool CheckDriverMatch(QString queueName, QString &makeModel);
    static bool IsIPValid(QString text);
    // UDP exchange with a network printer on port 9300 (see UtilUdp.h):
    // 0 with *received the reply length or -1 when none came within 2 s;
    // -1 to -4 when the address, the socket, the send or the time-out fail.
    static int UDPSendRecvData(QString ip, unsigned char *request, int length,
                               unsigned char *reply, int size, int *received);

    // Modal information boxes without parent, titled "澜拓激光打印工具".
    // Ok box: one button "确  定"; returns QMessageBox::Ok.
    static int ShowMessageBoxOk(QString text);
    // Ok/Cancel box: "确  定" and "取  消", Cancel the default (Enter and
    // Escape choose it); returns QMessageBox::Ok or QMessageBox::Cancel.
    static int ShowMessageBoxOkCancel(QString text);

signals:
    void SgnChangeForm(int index);

public slots:
    virtual void OnComboBoxDeviceChanged(int index) = 0;
    void OnButtonBackClicked();

protected:
    // Re-reads the printer list into m_listPrinterInfo and refills the combo
    // box with the queue names in list order; selects the first when any.
    void RefreshDeviceCombobox();
    // The printer of the combo box's current entry; false when none is
    // selected (-1) or the entry has no printer.
    bool CurrentPrinter(stPrinterInfo &printer) const;

    Ui::BaseForm *ui;
    QLabel *m_labelTitle;
    QLabel *m_labelPrinterName;
    QComboBox *m_comboBoxDevice;
    QPushButton *m_buttonBack;
    QList<stPrinterInfo> m_listPrinterInfo;   // entry i belongs to combo entry i
};

#endif
