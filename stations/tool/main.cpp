// marend-stations: stations in and out of the program's station database.

#include "app/allocator.h"
#include "logbook/logtool.h"
#include "stations/stationstool.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

int main(int argc, char **argv)
{
    allocator::mergeFreedBlocksAtOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marend-stations"));
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    installInterruptHandlers();
    const QStringList arguments = QCoreApplication::arguments();
    const int status = logbook::isLogCommand(arguments)
        ? logbook::runLogTool(arguments, out, err)
        : runStationsTool(arguments, out, err, isatty(STDERR_FILENO) == 1);
    // What is still buffered for standard output (an export, the summary)
    // must reach it: a file there on a full disk is an error, told once.
    if (!out.flush() && status == ToolSuccess) {
        err.write(QStringLiteral("marend-stations: standard output: %1\n").arg(out.errorString()).toUtf8());
        return ToolDataError;
    }
    return status;
}
