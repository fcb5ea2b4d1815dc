#include "MonitorStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(statusmonitor);
    QApplication app(argc, argv);
    return RunStatusMonitor(app, argc, argv);
}
