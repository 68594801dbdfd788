// Saves one log entry into the database named by its first argument, prints
// the entry's Number and kills itself at once: what a kill -9 right after
// saving leaves behind. With a second argument "program" the store is opened
// as the program opens its own (a local file in write-ahead logging).

#include "logbook/logstore.h"
#include "stations/stationstore.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const bool program = argc == 3 && QByteArray(argv[2]) == "program";
    StationStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1]), program ? StationStore::programOptions() : StationStore::Options()))
        return 1;
    LogStore log(store);
    LogEntry e;
    e.start = QDateTime(QDate(2026, 12, 13), QTime(15, 24, 13), QTimeZone::utc());
    e.frequencyKhz = 9420;
    e.station = QStringLiteral("ERT Voice of Greece");
    e.sinpo = QStringLiteral("55555");
    QSqlError error;
    const std::optional<qint64> number = log.add(e, &error);
    if (!number)
        return 1;
    std::printf("%lld\n", static_cast<long long>(*number));
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 0;
}
