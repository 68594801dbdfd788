// fault-writer: writes the program's two files in a loop, the way the
// program writes them, so that a test can kill it at any moment (SIGKILL)
// and then check what a crash leaves behind.
//
//   fault-writer quickkeys VELM.INI FIRST
//       The quick key panel's save (QUICK_PANEL::QUICK_KEY_SAVE, 126
//       entries, one write of the file each), again and again, generation
//       FIRST+1, FIRST+2, ...: key i holds the name quickKeyName(g, i) and
//       the number quickKeyNumber(g, i).
//   fault-writer stations VELM.MDB RUN
//       StationStore::addStation of "RUN <run> station <n>", n = 1, 2, ...
//
// Prints "ready" once set up, then after every completed save or insert
// "committed <generation>" or "committed <Number> <n>", each line flushed
// before the next write begins, so that everything it printed is on the disk.

#include "app/velmcode.h"
#include "quickkeys/quick_panel.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>

namespace {

int saveQuickKeys(const QString &iniFile, qint64 first)
{
    VelmCode values;
    values.INI_FILE = iniFile;
    ScriptedDialogs dialogs;
    QUICK_PANEL panel(values, dialogs);
    panel.Form_Load();
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 generation = first + 1;; ++generation) {
        for (int i = 0; i < QUICK_PANEL::KeyCount; ++i) {
            QPushButton *key = panel.QUICKTAST(i);
            const QString name = QStringLiteral("Station %1 of %2").arg(i).arg(generation);
            key->setText(name.left(QUICK_PANEL::CaptionLength));
            key->setToolTip(name);
            key->setProperty("tag", QString::number(generation * 100 + i));
        }
        panel.QUICK_KEY_SAVE();
        std::printf("committed %lld\n", static_cast<long long>(generation));
        std::fflush(stdout);
    }
}

int addStations(const QString &mdbFile, const QString &run)
{
    StationStore store;
    if (!store.open(mdbFile)) {
        std::fprintf(stderr, "fault-writer: %s\n", qPrintable(engineErrorText(store.openError())));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 n = 1;; ++n) {
        QSqlError error;
        const auto number = store.addStation(QStringLiteral("RUN %1 station %2").arg(run).arg(n),
                                             10000.0 + double(n) / 100.0,
                                             QStringLiteral("2026-12-12"), &error);
        if (!number) {
            std::fprintf(stderr, "fault-writer: %s\n", qPrintable(engineErrorText(error)));
            return 1;
        }
        std::printf("committed %lld %lld\n", static_cast<long long>(*number),
                    static_cast<long long>(n));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == u"quickkeys")
        return saveQuickKeys(args.at(2), args.at(3).toLongLong());
    if (args.size() == 4 && args.at(1) == u"stations")
        return addStations(args.at(2), args.at(3));
    std::fprintf(stderr, "usage: fault-writer quickkeys VELM.INI FIRST | stations VELM.MDB RUN\n");
    return 2;
}
