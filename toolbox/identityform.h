#ifndef TOOLBOX_IDENTITYFORM_H
#define TOOLBOX_IDENTITYFORM_H

#include "baseform.h"

namespace Ui {
class IdentityForm;
}

// One validity choice of the identity page.
struct stTimeoutInfo
{
    QString strText;
    int iMinutes;
};

// The validity choices in the order the box lists them; row 1 is the default.
extern const stTimeoutInfo c_timeoutList[5];

// The identity page: user name, password and validity of the identity file
// that the print path reads. Serves printers of the ZQ family (by model
// text, any connection); sends nothing to the printer.
class IdentityForm : public BaseForm
{
    Q_OBJECT

public:
    explicit IdentityForm(QWidget *parent = nullptr);
    ~IdentityForm() override;

    void InitForm() override;
    // Clears the fields and shows the stored identity while it is valid.
    void InitEdit();
    bool CheckIsT47ZQPrinter(int pid);

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnButtonSetClicked();

private:
    Ui::IdentityForm *m_ui;
};

#endif
