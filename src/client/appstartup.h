#ifndef CLIENT_APPSTARTUP_H
#define CLIENT_APPSTARTUP_H

// Start-up of scanner-app: the single-instance lock, the font choice and the
// style sheet.

#include <QFont>
#include <QString>

// Takes the instance lock on `path`: 0 when this process now holds it, 1 when
// another process does; ends the process with status 1 on any other failure
// (the file cannot be opened, is not a regular file, or cannot be locked).
int already_running(const char *path);

// A non-blocking write lock over the whole file; the result of fcntl.
int lockfile(int fd);

// The descriptor that holds the instance lock, -1 before already_running took
// it. Whatever else changes the lock file goes through this descriptor:
// closing any other descriptor of that file would drop the lock.
int InstanceLockDescriptor();

// Sets `font` to the embedded CJK font, else to the first installed family of
// the fallback list; leaves it unchanged when neither is available.
void GetAppFont(QFont &font);

// The application style sheet (":/new/style/scanner-app.qss"); empty when the
// resource cannot be read.
QString ScannerAppStyleSheet();

#endif
