/*
 * Creates the Qt application and returns RunStatusMonitor's result as the exit status.
 */
#include "MonitorStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunStatusMonitor(app, argc, argv);
}
