#ifndef TOOLBOX_WIDGET_H
#define TOOLBOX_WIDGET_H

#include <QWidget>

class QStackedWidget;
class HomeForm;
class AlignmentForm;
class CleanForm;
class NetForm;
class NetSecurityForm;
class WatermarkForm;
class AuditForm;
class IdentityForm;

namespace Ui {
class Widget;
}

// The toolbox window: a fixed 400 x 400 window with a stack of eight pages
// (order in toolboxpages.h). Every page but the home page is prepared with
// its InitForm() before it is shown.
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    QStackedWidget *Stack() const { return m_pStackedWidget; }

public slots:
    void SlotChangeForm(int page);

private:
    Ui::Widget *ui;
    QStackedWidget *m_pStackedWidget;
    HomeForm *m_pHomeForm;
    AlignmentForm *m_pAlignmentForm;
    CleanForm *m_pCleanForm;
    NetForm *m_pNetForm;
    WatermarkForm *m_pWatermarkForm;
    AuditForm *m_pAuditForm;
    NetSecurityForm *m_pNetSecurityForm;
    IdentityForm *m_pIdentityForm;
};

#endif
