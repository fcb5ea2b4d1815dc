#ifndef TOOLBOX_HOMEFORM_H
#define TOOLBOX_HOMEFORM_H

#include <QWidget>

class QLabel;
class QPushButton;

namespace Ui {
class HomeForm;
}

// The start page: the logo, the program title and five buttons that open the
// network settings, watermark, printer log, network security and identity
// pages. The cleaning and alignment pages have slots but no button.
class HomeForm : public QWidget
{
    Q_OBJECT

public:
    explicit HomeForm(QWidget *parent = nullptr);
    ~HomeForm() override;

signals:
    void SgnChangeForm(int page);

public slots:
    void OnButtonNetFormClicked();
    void OnButtonWatermarkFormClicked();
    void OnButtonAuditFormClicked();
    void OnButtonNetSecurityClicked();
    void OnButtonIdentityFormClicked();
    void OnButtonCleanFormClicked();
    void OnButtonAlignmentFormClicked();

private:
    Ui::HomeForm *ui;
    QLabel *m_labelLogo;
    QLabel *m_labelTitle;
    QPushButton *m_buttonNet;
    QPushButton *m_buttonWatermark;
    QPushButton *m_buttonAudit;
    QPushButton *m_buttonNetSecurity;
    QPushButton *m_buttonIdentity;
};

#endif
