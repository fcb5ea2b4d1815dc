#ifndef MONITOR_MONITORSTARTUP_H
#define MONITOR_MONITORSTARTUP_H

class QApplication;

// True when another process of this program runs on the machine (any user):
// the `ps -A` lines whose command column is the program name, compared in
// its first 15 characters, count more than one.
bool CheckIsRunning();

// True when an argument after the program name is "-hide" in any letter case.
bool CheckIsHide(int argc, char **argv);

// Everything main does after the application object exists: the single
// instance check (its box, then 0), the window, shown or only in the tray,
// the event loop, and the window torn down before the result is returned.
int RunStatusMonitor(QApplication &app, int argc, char **argv);

#endif
