// Saves one log entry into the database named by its argument, prints the
// entry's Number and kills itself at once: what a power cut or a kill -9
// right after saving leaves behind.

#include "logbook/logstore.h"
#include "stations/stationstore.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    StationStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1])))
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
