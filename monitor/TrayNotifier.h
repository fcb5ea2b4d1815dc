#ifndef MONITOR_TRAYNOTIFIER_H
#define MONITOR_TRAYNOTIFIER_H

#include <QString>
#include <QSystemTrayIcon>

// Where the window's tray messages go. The default shows them at the tray
// icon; tests (and desktops without a tray) put another one in its place.
class TrayNotifier
{
public:
    virtual ~TrayNotifier();
    virtual void ShowMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                             int msecs) = 0;
};

class SystemTrayNotifier : public TrayNotifier
{
public:
    explicit SystemTrayNotifier(QSystemTrayIcon *trayIcon);
    void ShowMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                     int msecs) override;

private:
    QSystemTrayIcon *m_pTrayIcon;
};

#endif
