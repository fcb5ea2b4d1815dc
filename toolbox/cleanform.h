#ifndef TOOLBOX_CLEANFORM_H
#define TOOLBOX_CLEANFORM_H

#include "baseform.h"

namespace Ui {
class CleanForm;
}

// The cleaning page: starts a cleaning run on the selected printer (USB or
// UDP) and afterwards offers a repeated cleaning. The home page has no
// button for it.
class CleanForm : public BaseForm
{
    Q_OBJECT

public:
    explicit CleanForm(QWidget *parent = nullptr);
    ~CleanForm() override;

    void InitForm() override;

    // The clean request (10 bytes) or, with `again`, the clean-again
    // request (11 bytes); returns its length.
    static int CleanRequest(bool again, unsigned char *frame);

public slots:
    void OnComboBoxDeviceChanged(int index) override;
    void OnButtonCleanClicked();

private:
    Ui::CleanForm *m_ui;
    QLabel *m_labelPicture;
    QLabel *m_labelText;
    QPushButton *m_buttonClean;
    bool m_bCleanSent = false;   // since the printer was last selected
};

#endif
