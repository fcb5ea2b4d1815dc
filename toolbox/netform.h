#ifndef TOOLBOX_NETFORM_H
#define TOOLBOX_NETFORM_H

#include "baseform.h"
#include "UtilLibusb.h"

#include <QHash>
#include <QString>

class QLineEdit;

namespace Ui {
class NetForm;
}

// One set of network settings as the printer reports or takes them.
struct stIPInfo
{
    int ifaceFlag = 0;   // 1: the status item 0x6374 was not empty; picks the item id bank
    int source = 0;      // 0 DHCP, 1 static
    QString ip;
    QString mask;
    QString gateway;
    QString dns1;
    QString dns2;
    QString wins1;
    QString wins2;
};

// The network settings page: a USB printer's IPv4 settings, read with
// "读取" and written with "设置". The ZQ family speaks command frames, every
// other model the plain item protocol (frames that start with 0xA5).
class NetForm : public BaseForm
{
    Q_OBJECT

public:
    // Rows of the form, in the order of the fields of stIPInfo.
    enum { ROW_IP, ROW_MASK, ROW_GATEWAY, ROW_DNS1, ROW_DNS2, ROW_WINS1, ROW_WINS2, ROW_COUNT };

    explicit NetForm(QWidget *parent = nullptr);
    ~NetForm() override;

    void InitForm() override;

    // The address field of a row.
    static const QString &RowField(const stIPInfo &info, int row);
    static QString &RowField(stIPInfo &info, int row);

    // The wire forms; buffers are the caller's zero-filled 1024-byte areas.
    static bool isNetworkSupported(const QString &model);
    // The 14-byte status request, and the 28-byte read request for a bank.
    static int StatusRequest(unsigned char *frame);
    static int ReadRequest(int ifaceFlag, unsigned char *frame);
    // Removes the five-byte header of every 64-byte packet; `capacity` is
    // the room in `target`.
    static bool FormatRecvData(const unsigned char *reply, int length, unsigned char *target,
                               int capacity, int *outLength);
    static bool ParseRecvData(const unsigned char *reply, int length, stIPInfo &info);
    static bool ParseRecvData_NetInfo_ZQ(const unsigned char *data, int length, stIPInfo &info);
    static bool FormatIPData(const QString &address, unsigned char *frame, int offset);
    static bool WriteSendData(const stIPInfo &info, unsigned char *frame, int *outLength);
    static void AddIpToData(const QString &address, unsigned char *data, int &position);
    static bool WriteSendData_ZQ(const stIPInfo &info, unsigned char *frame, int *outLength);

    // The status exchange: the whole receive area goes to `reply`; true when
    // the exchange succeeded with more than 7 bytes.
    bool CheckPrinterIPStatusUSB(int vid, int pid, const QString &port, unsigned char *reply,
                                 int *received);
    // The family read: the reply's data part goes to `data`.
    bool CheckPrinterIPStatusUSB_ZQ(int vid, int pid, const QString &port, unsigned char *data,
                                    int *length);

    // The two read paths and the write behind the buttons, after the gates.
    void ReadNetInfoZQ(const stPrinterInfo &printer, int vid, int pid);
    void ReadNetInfoPlain(const stPrinterInfo &printer, int vid, int pid);
    void WriteNetInfo(const stPrinterInfo &printer, int vid, int pid, bool zqFamily);

    bool CheckIsT47ZQPrinter(int pid) const;
    bool CheckIsTaviZQPrinter(int pid) const;
    // The flag the last successful read of this queue gave; 0 when never read.
    int RememberedIfaceFlag(const QString &queueName) const;

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnComboBoxSourceChanged(int index);
    void OnButtonGetClicked();
    void OnButtonSetClicked();

private:
    void InitEdit();
    bool GetIPFromEdit(QString &text, QLineEdit *const *edits) const;
    bool SetIPToEdit(const QString &text, QLineEdit *const *edits);
    bool GetSheetInfo(stIPInfo &info) const;
    void SetSheetInfo(const stIPInfo &info);
    void showErrorMsg(enLibUSBError error);
    // The gates shared by both buttons: selection, USB, known model.
    bool PassGates(stPrinterInfo &printer, int &vid, int &pid);

    Ui::NetForm *m_ui;
    QLabel *m_labelSource;
    QLabel *m_labelRows[ROW_COUNT];
    QComboBox *m_comboBoxSource;
    QLineEdit *m_edits[ROW_COUNT][4];
    QPushButton *m_buttonGet;
    QPushButton *m_buttonSet;
    // Per queue name, so a write never uses the item bank read from another
    // printer.
    QHash<QString, int> m_ifaceFlags;
};

#endif
