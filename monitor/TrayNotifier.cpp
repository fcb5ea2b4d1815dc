/*
 * Passes the window's tray messages through an interface to a QSystemTrayIcon, with no queueing or
 * filtering in between.
 */
#include "TrayNotifier.h"

// Virtual in the base, so a notifier can be destroyed through a TrayNotifier pointer.
TrayNotifier::~TrayNotifier() = default;

// Keeps a plain pointer and never deletes it: the icon must not be null and must outlive the
// notifier, since ShowMessage uses it unchecked.
SystemTrayNotifier::SystemTrayNotifier(QSystemTrayIcon *trayIcon)
    : m_pTrayIcon(trayIcon)
{
}

void SystemTrayNotifier::ShowMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                     int msecs)
{
    m_pTrayIcon->showMessage(title, text, icon, msecs);
}
