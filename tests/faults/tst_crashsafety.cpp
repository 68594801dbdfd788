// What a crash leaves behind: the program killed (SIGKILL) at a random
// moment while it writes VELM.INI (the quick key panel's 126 entries) or
// adds stations to VELM.MDB. A writer process (fault-writer) does the
// writing with the program's own code and reports each completed save on
// stdout before it starts the next; the test kills it and checks the files:
//  - VELM.INI still reads, every quick key holds the value of the last
//    completed save or of the one in progress, and the other entries and
//    lines of the file are untouched; a temporary file that a kill leaves
//    beside it is removed by a later write;
//  - VELM.MDB passes PRAGMA integrity_check and holds every reported row.
// MAREND_FAULT_KILLS sets the number of kills per file (default 20); the
// seed of the random moments is printed, MAREND_FAULT_SEED repeats a run.

#include "app/inifile.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>


namespace {

constexpr int KeyCount = 63;
const QString QuickSection = QStringLiteral("QUICK KEY");

int killCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MAREND_FAULT_KILLS", &ok);
    return ok && n > 0 ? n : 20;
}

QString quickName(qint64 generation, int key)
{
    return QStringLiteral("Station %1 of %2").arg(key).arg(generation);
}

QString quickNumber(qint64 generation, int key)
{
    return QString::number(generation * 100 + key);
}

} // namespace

class CrashSafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void leftoverTemporaryFileRemovedByLaterWrite();
    void killedWhileSavingQuickKeys();
    void killedWhileAddingStations();

private:
    // Starts the writer, waits for "ready", lets it write for a random time
    // and kills it. Returns every "committed" line it printed.
    QList<QByteArrayList> runAndKill(const QStringList &arguments, int maxDelayMs);

    QRandomGenerator m_random;
    QTemporaryDir m_dir;
};

void CrashSafetyTest::initTestCase()
{
    bool ok = false;
    quint32 seed = quint32(qEnvironmentVariableIntValue("MAREND_FAULT_SEED", &ok));
    if (!ok)
        seed = QRandomGenerator::system()->generate();
    m_random.seed(seed);
    qInfo("random seed %u (MAREND_FAULT_SEED), %d kills per file (MAREND_FAULT_KILLS)", seed,
          killCount());
    QVERIFY(m_dir.isValid());
}

QList<QByteArrayList> CrashSafetyTest::runAndKill(const QStringList &arguments, int maxDelayMs)
{
    QProcess writer;
    writer.setProgram(QStringLiteral(MAREND_FAULT_WRITER));
    writer.setArguments(arguments);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start();
    if (!writer.waitForStarted(10000))
        return {{"failed", "to", "start"}};
    while (!writer.canReadLine()) {
        if (!writer.waitForReadyRead(10000))
            return {{"no", "ready", "line"}};
    }
    if (writer.readLine().trimmed() != "ready")
        return {{"no", "ready", "line"}};

    QTest::qSleep(m_random.bounded(maxDelayMs + 1));
    writer.kill();
    writer.waitForFinished(10000);

    QList<QByteArrayList> committed;
    for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
        const QByteArrayList words = line.trimmed().split(' ');
        if (words.value(0) == "committed")
            committed.append(words.mid(1));
    }
    return committed;
}

namespace {

void age(const QString &path, int seconds)
{
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// What a kill between the two steps of the save's commit leaves: the new
// contents under a temporary name beside the file.
void CrashSafetyTest::leftoverTemporaryFileRemovedByLaterWrite()
{
    const QString dir = m_dir.filePath(QStringLiteral("leftover"));
    QVERIFY(QDir().mkpath(dir));
    const QString ini = dir + QStringLiteral("/VELM.INI");
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("FRQ"), QStringLiteral("7000"), ini);
    for (const char *name : {"VELM.INI.Ab3xYz", "VELM.INI.fresh1", "VELM.INI.notours", "VELM.INI.bak"}) {
        QFile file(dir + u'/' + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[MAREND]\nFRQ=7100\n");
    }
    age(dir + QStringLiteral("/VELM.INI.Ab3xYz"), 3600);
    age(dir + QStringLiteral("/VELM.INI.notours"), 3600);
    age(dir + QStringLiteral("/VELM.INI.bak"), 3600);

    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("FRQ"), QStringLiteral("7200"), ini);
    // The old one goes; a fresh one may be another writer's in progress;
    // names that are not the save's own stay.
    QCOMPARE(filesIn(dir), (QStringList{"VELM.INI", "VELM.INI.bak", "VELM.INI.fresh1", "VELM.INI.notours"}));
    QCOMPARE(INI_READ(QStringLiteral("MAREND"), QStringLiteral("FRQ"), QString(), ini), QStringLiteral("7200"));
}

void CrashSafetyTest::killedWhileSavingQuickKeys()
{
    const QString dir = m_dir.filePath(QStringLiteral("ini"));
    QVERIFY(QDir().mkpath(dir));
    const QString ini = dir + QStringLiteral("/VELM.INI");
    // A file as the program leaves it, with lines the panel must not touch.
    const QByteArray head = "; written by MAREND\n[MAREND]\nFRQ=15000.00\nSCAN_DWELL=250\n\n";
    QFile seedFile(ini);
    QVERIFY(seedFile.open(QIODevice::WriteOnly));
    seedFile.write(head);
    seedFile.close();
    for (int i = 0; i < KeyCount; ++i) {
        INI_WRITE(QuickSection, QStringLiteral("QUICK_TXT%1").arg(i), quickName(0, i), ini);
        INI_WRITE(QuickSection, QStringLiteral("QUICK_NR%1").arg(i), quickNumber(0, i), ini);
    }
    const int linesPerFile = ini::decode([&] {
                                 QFile f(ini);
                                 f.open(QIODevice::ReadOnly);
                                 return f.readAll();
                             }()).count(u'\n');

    QStringList failures;
    int midSave = 0;
    int saves = 0;
    int leftovers = 0;
    const int kills = killCount();
    for (int run = 0; run < kills; ++run) {
        QStringList before;
        for (int i = 0; i < KeyCount; ++i) {
            before << INI_READ(QuickSection, QStringLiteral("QUICK_TXT%1").arg(i), QString(), ini)
                           + u'|'
                           + INI_READ(QuickSection, QStringLiteral("QUICK_NR%1").arg(i), QString(), ini);
        }
        const qint64 first = qint64(run + 1) * 1000000;
        const QList<QByteArrayList> committed =
            runAndKill({QStringLiteral("quickkeys"), ini, QString::number(first)}, 300);
        if (!committed.isEmpty() && committed.first().value(0) == "no") {
            failures << QStringLiteral("run %1: writer did not start").arg(run);
            continue;
        }
        // The last completed save, or none (0) in this run.
        const qint64 last = committed.isEmpty() ? 0 : committed.last().value(0).toLongLong();
        saves += int(committed.size());

        QFile file(ini);
        if (!file.open(QIODevice::ReadOnly)) {
            failures << QStringLiteral("run %1: VELM.INI is gone").arg(run);
            break;
        }
        const QString contents = ini::decode(file.readAll());
        if (!contents.startsWith(QString::fromLatin1(head)) || contents.count(u'\n') != linesPerFile)
            failures << QStringLiteral("run %1: other lines changed or lines lost").arg(run);
        int older = 0;
        for (int i = 0; i < KeyCount; ++i) {
            const QString now = ini::lookup(contents, QuickSection, QStringLiteral("QUICK_TXT%1").arg(i), QString())
                                + u'|'
                                + ini::lookup(contents, QuickSection, QStringLiteral("QUICK_NR%1").arg(i), QString());
            const QString oldValue = last ? quickName(last, i) + u'|' + quickNumber(last, i) : before.at(i);
            const qint64 next = last ? last + 1 : first + 1;
            // A save writes the name, then the number: a kill between the
            // two leaves a key half new, each entry old or new on its own.
            const QStringList allowed{oldValue, quickName(next, i) + u'|' + quickNumber(next, i),
                                      quickName(next, i) + u'|' + oldValue.section(u'|', 1)};
            if (!allowed.contains(now))
                failures << QStringLiteral("run %1: key %2 holds \"%3\"").arg(run).arg(i).arg(now);
            older += now == oldValue ? 1 : 0;
        }
        if (older != 0 && older != KeyCount)
            ++midSave;
        for (const QString &name : filesIn(dir)) {
            if (name == u"VELM.INI")
                continue;
            ++leftovers;
            age(dir + u'/' + name, 3600);   // the next run's writes remove it
        }
        if (failures.size() > 20)
            break;
    }
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("SCAN_DWELL"), QStringLiteral("250"), ini);
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("FRQ"), QStringLiteral("15000.50"), ini);
    if (filesIn(dir) != QStringList{QStringLiteral("VELM.INI")})
        failures << QStringLiteral("files left beside VELM.INI: %1").arg(filesIn(dir).join(u' '));
    qInfo("VELM.INI: %d kills, %d in the middle of a save, %d saves completed, %d temporary files "
          "left by a kill, %d failures",
          kills, midSave, saves, leftovers, int(failures.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void CrashSafetyTest::killedWhileAddingStations()
{
    const QString mdb = m_dir.filePath(QStringLiteral("VELM.MDB"));
    QHash<qint64, QString> committedRows;
    QStringList failures;
    const int kills = killCount();
    for (int run = 0; run < kills; ++run) {
        const QList<QByteArrayList> committed =
            runAndKill({QStringLiteral("stations"), mdb, QString::number(run)}, 200);
        if (!committed.isEmpty() && committed.first().value(0) == "no") {
            failures << QStringLiteral("run %1: writer did not start").arg(run);
            continue;
        }
        for (const QByteArrayList &words : committed)
            committedRows.insert(words.value(0).toLongLong(),
                                 QStringLiteral("RUN %1 station %2").arg(run).arg(QString::fromLatin1(words.value(1))));

        const QString connection = QStringLiteral("check-%1").arg(run);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(mdb);
            if (!db.open()) {
                failures << QStringLiteral("run %1: %2").arg(run).arg(db.lastError().text());
            } else {
                QSqlQuery check(db);
                if (!check.exec(QStringLiteral("PRAGMA integrity_check")) || !check.next()
                    || check.value(0).toString() != u"ok")
                    failures << QStringLiteral("run %1: integrity_check says %2")
                                    .arg(run)
                                    .arg(check.value(0).toString() + check.lastError().text());
                QHash<qint64, QString> rows;
                QSqlQuery all(db);
                all.exec(QStringLiteral("SELECT Number, NAME FROM RECEIVE"));
                while (all.next())
                    rows.insert(all.value(0).toLongLong(), all.value(1).toString());
                for (auto it = committedRows.cbegin(); it != committedRows.cend(); ++it) {
                    if (rows.value(it.key()) != it.value())
                        failures << QStringLiteral("run %1: committed row %2 \"%3\" reads \"%4\"")
                                        .arg(run)
                                        .arg(it.key())
                                        .arg(it.value(), rows.value(it.key()));
                }
                // The row in flight may have been committed before its report.
                if (rows.size() > committedRows.size() + run + 1)
                    failures << QStringLiteral("run %1: %2 rows, only %3 reported")
                                    .arg(run)
                                    .arg(rows.size())
                                    .arg(committedRows.size());
            }
        }
        QSqlDatabase::removeDatabase(connection);
        if (failures.size() > 20)
            break;
    }
    qInfo("VELM.MDB: %d kills, %d rows reported committed, %d failures", kills,
          int(committedRows.size()), int(failures.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

QTEST_GUILESS_MAIN(CrashSafetyTest)
#include "tst_crashsafety.moc"
