#include "MonitorStartup.h"
#include "UtilLog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(statusmonitor);
    QApplication app(argc, argv);
    SetLogProgram(LogFolder::Tool, QStringLiteral("log_tool"));
    return RunStatusMonitor(app, argc, argv);
}
