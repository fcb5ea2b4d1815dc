#ifndef TOOLBOX_NETSECURITYFORM_H
#define TOOLBOX_NETSECURITYFORM_H

#include "baseform.h"
#include "UtilLibusb.h"
#include "toolboxutil.h"

namespace Ui {
class NetSecurityForm;
}

// The network security switch as the printer reports it.
struct stNetSec
{
    int state = 0;   // 1 protection on, 0 off, 2 any other value
};

// The network security page: reads and sets the switch that keeps a ZQ
// family printer's network off, through command frames (5, 0, 11, 1/2).
class NetSecurityForm : public BaseForm
{
    Q_OBJECT

public:
    // Results of CheckNetSecStatusUSB.
    enum { NETSEC_OK = CMD_EXCHANGE_OK, NETSEC_USB = CMD_EXCHANGE_USB, NETSEC_CHECK = CMD_EXCHANGE_CHECK,
           NETSEC_DATA = CMD_EXCHANGE_DATA };
    // Results of CheckRecData.
    enum { SETREPLY_OK = 0, SETREPLY_MAGIC = 2, SETREPLY_LENGTH = 4, SETREPLY_CODE = 5 };

    explicit NetSecurityForm(QWidget *parent = nullptr);
    ~NetSecurityForm() override;

    void InitForm() override;

    // The read exchange; the reply's data part goes to `data` (1024 bytes).
    int CheckNetSecStatusUSB(int vid, int pid, const QString &port, unsigned char *data,
                             int *length);
    static bool ParseRecvData_NetSec(const unsigned char *data, int length, stNetSec &netSec);
    // The set frame for the wanted state (1 on, 0 off).
    static bool GenCmd_SetNetSec(const stNetSec &netSec, unsigned char *frame, int *length);
    static int CheckRecData(const unsigned char *reply, int length);
    bool CheckIsT47ZQPrinter(int pid) const;

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnButtonGetClicked();
    void OnButtonSetClicked();

private:
    void SetSheetInfo(const stNetSec &netSec);
    bool GetSheetInfo(stNetSec *netSec) const;

    Ui::NetSecurityForm *m_ui;
    QLabel *m_labelSwitch;
    QComboBox *m_comboBoxSwitch;
    QPushButton *m_buttonGet;
    QPushButton *m_buttonSet;
};

#endif
