#ifndef MONITOR_APPSETTING_H
#define MONITOR_APPSETTING_H

#include <QWidget>

namespace Ui {
class AppSetting;
}

// The start-at-login switch. It has no store of its own: it is on exactly
// when the user's autostart folder holds the desktop entry, which is copied
// from the program's folder (never overwritten) and removed again.
class AppSetting : public QWidget
{
    Q_OBJECT
public:
    explicit AppSetting(QWidget *parent = nullptr);
    ~AppSetting() override;

    static QString AutoStartDir();
    static QString AutoStartTargetFile();
    static QString AutoStartSourceFile();

    bool ReadAutoStartOption();
    bool SaveAutoStartOption(bool on);
    void InitOption();
    bool SaveOption();
    void ScaleControl(QWidget *widget);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();

private:
    Ui::AppSetting *ui;
};

#endif
