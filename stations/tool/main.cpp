// marend-stations: stations in and out of the program's station database.

#include "stations/stationstool.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marend-stations"));
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return runStationsTool(QCoreApplication::arguments(), out, err, isatty(STDERR_FILENO) == 1);
}
