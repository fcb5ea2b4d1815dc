#ifndef COMMON_UTILCHILDPROCESS_H
#define COMMON_UTILCHILDPROCESS_H

#include <atomic>

class QProcess;

// How long the tools wait for a CUPS client (`cancel`, `lpstat`, `lpadmin`):
// far more than one ever needs, so only a hung one is cut short.
int ChildLimitMs();
// Test seam: the limit from now on, in milliseconds.
void SetChildLimitForTests(int ms);

// Waits for a started child to end, at most `limitMs`, and stops waiting at
// once when `stop` is set. A child still running then is killed (and reaped).
// True when the child ended by itself (normally or not) in time.
bool WaitForChild(QProcess &child, int limitMs, const std::atomic<bool> *stop = nullptr);

#endif
