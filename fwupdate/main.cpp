/*
 * Sets the log target before building the window, then runs the event loop.
 */
#include "widget.h"

#include "UtilLog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetLogProgram(LogFolder::Log, QStringLiteral("log_fwupdate"));
    Widget window;
    window.show();
    return app.exec();
}
