/*
 * Runs DeletePrinter once, within the QCoreApplication's lifetime and after the log target is set.
 */
#include "queueremover.h"

#include "UtilLog.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    {
        QCoreApplication app(argc, argv);
        SetLogProgram(LogFolder::Log, QStringLiteral("log_un"));
        DeletePrinter();
    }
    return 0;
}
