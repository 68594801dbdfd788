// Recordings in the reception log, against a PulseAudio server of the
// test's own: a log entry made during a recording, or up to a minute after
// it, names its file (under a clock the test hands the filling), the log
// window plays the file into the null sink and stops it, and an entry whose
// file is gone says so.

#include "app/usersettings.h"
#include "audio/audiomonitor.h"
#include "audio/recordingname.h"
#include "audio/recordingplayer.h"
#include "logbook/logfill.h"
#include "logbook/logstore.h"
#include "logbook/logtablemodel.h"
#include "logbook/logwindow.h"
#include "pulseserver.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"
#include "ui/largetableview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using audio::RecordedFile;
using testsupport::PulseServer;

namespace {

constexpr int WaitMs = 30000;

QDateTime at(int minute, int second)
{
    return QDateTime(QDate(2026, 12, 13), QTime(15, minute, second), QTimeZone::utc());
}

} // namespace

class TestAudioLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void recordingOfTheMoment_data();
    void recordingOfTheMoment();
    void recordingTexts();
    void entryNamesRecordingAndWindowPlaysIt();
    void withoutOutputPlaySaysSo();

private:
    PulseServer m_pulse;
    QTemporaryDir m_home;
    QString m_tone;
};

void TestAudioLog::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
    m_tone = QDir(m_pulse.dir()).filePath(QStringLiteral("tone.wav"));
    QVERIFY2(m_pulse.makeSound(m_tone, {QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"),
                                        QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("-20dB")}),
             qPrintable(m_pulse.error()));
}

void TestAudioLog::cleanupTestCase()
{
    m_pulse.stopPlaying();
}

void TestAudioLog::recordingOfTheMoment_data()
{
    QTest::addColumn<QList<RecordedFile>>("files");
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<double>("khz");
    QTest::addColumn<QString>("named");

    const RecordedFile running{QStringLiteral("a.flac"), 6070, at(10, 0), QDateTime()};
    const RecordedFile ended{QStringLiteral("a.flac"), 6070, at(10, 0), at(12, 0)};
    QTest::newRow("none") << QList<RecordedFile>() << at(12, 0) << 6070.0 << QString();
    QTest::newRow("during") << QList<RecordedFile>{running} << at(11, 0) << 6070.0 << "a.flac";
    QTest::newRow("on another frequency during") << QList<RecordedFile>{running} << at(11, 0) << 9420.0 << "a.flac";
    QTest::newRow("30 s after") << QList<RecordedFile>{ended} << at(12, 30) << 6070.0 << "a.flac";
    QTest::newRow("60 s after") << QList<RecordedFile>{ended} << at(13, 0) << 6070.0 << "a.flac";
    QTest::newRow("61 s after") << QList<RecordedFile>{ended} << at(13, 1) << 6070.0 << QString();
    QTest::newRow("before it began") << QList<RecordedFile>{running} << at(9, 50) << 6070.0 << QString();
    // Split on retuning: the file of the logged frequency, else the last one.
    const QList<RecordedFile> split{{QStringLiteral("first.flac"), 6070, at(10, 0), at(11, 0)},
                                    {QStringLiteral("second.flac"), 7000, at(11, 0), at(11, 40)},
                                    {QStringLiteral("third.flac"), 9420, at(11, 40), at(11, 50)}};
    QTest::newRow("split, logged frequency") << split << at(12, 0) << 7000.0 << "second.flac";
    QTest::newRow("split, frequency of none") << split << at(12, 0) << 5000.0 << "third.flac";
    QTest::newRow("split, its file ended too long ago") << split << at(12, 1) << 6070.0 << "third.flac";
    QTest::newRow("split, all ended too long ago") << split << at(12, 51) << 7000.0 << QString();
}

// Which file an entry names, from a table of recordings and moments.
void TestAudioLog::recordingOfTheMoment()
{
    QFETCH(QList<RecordedFile>, files);
    QFETCH(QDateTime, utc);
    QFETCH(double, khz);
    QFETCH(QString, named);
    const std::optional<RecordedFile> file = logbook::recordingFor(files, utc, khz);
    QCOMPARE(file ? file->path : QString(), named);
}

// The log keeps a recording by its name in the profile's recordings folder,
// so that moving the data folder moves nothing; a file elsewhere keeps its
// full path.
void TestAudioLog::recordingTexts()
{
    const QString folder = QStringLiteral("/data/MAREND/profiles/rx2/recordings");
    QCOMPARE(logbook::recordingText(folder + QStringLiteral("/a_6070.00.flac"), folder), QStringLiteral("a_6070.00.flac"));
    QCOMPARE(logbook::recordingText(QStringLiteral("/data/MAREND/recordings/a.flac"), folder),
             QStringLiteral("/data/MAREND/recordings/a.flac"));
    QCOMPARE(logbook::recordingText(folder + QStringLiteral("2/a.flac"), folder), folder + QStringLiteral("2/a.flac"));
    QCOMPARE(logbook::recordingText(QString(), folder), QString());
    QCOMPARE(logbook::recordingPath(QStringLiteral("a_6070.00.flac"), QStringLiteral("/moved/recordings")),
             QStringLiteral("/moved/recordings/a_6070.00.flac"));
    QCOMPARE(logbook::recordingPath(QStringLiteral("/srv/a.flac"), folder), QStringLiteral("/srv/a.flac"));
    QCOMPARE(audio::recordingKhz(QStringLiteral("/x/2026-12-13T152413Z_6070.00_Radio_Free.flac")), 6070.0);
    QCOMPARE(audio::recordingKhz(QStringLiteral("2026-12-13T152413Z_15000.50-2.flac")), std::nullopt);
    QCOMPARE(audio::recordingKhz(QStringLiteral("take.flac")), std::nullopt);
}

// A real recording: entries made during it and 30 s after it name its file,
// one 61 s after names none; the saved entry keeps it; the log window plays
// it into the null sink at the level it was recorded with, stops it, and
// says so of an entry whose file is gone.
void TestAudioLog::entryNamesRecordingAndWindowPlaysIt()
{
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Audio"), QStringLiteral("INPUT"), QStringLiteral("rxin"));
    const QString ini = m_home.filePath(QStringLiteral("VELM.INI"));
    audio::AudioMonitor monitor([ini] { return ini; });
    monitor.reload();
    QVERIFY(monitor.enabled());
    QVERIFY2(m_pulse.play(m_tone, true), qPrintable(m_pulse.error()));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.level() && *monitor.level() > -30, WaitMs);

    QSignalSpy started(&monitor.input(), &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&monitor.input(), &audio::AudioInput::recordingEnded);
    QSignalSpy levels(&monitor, &audio::AudioMonitor::levelChanged);
    monitor.startRecording({6070, QStringLiteral("Radio Test"), QStringLiteral("AM"), QStringLiteral("Built-in receiver")});
    QVERIFY(started.wait(WaitMs));
    const QString path = started.at(0).at(0).toString();
    const QString name = QFileInfo(path).fileName();
    QCOMPARE(QFileInfo(path).absolutePath(), audio::recordingsFolder());

    LogMoment moment;
    moment.frequencyKhz = 6070;
    moment.utc = QDateTime::currentDateTimeUtc();
    moment.recordings = monitor.recentRecordings();
    QCOMPARE(logbook::filledEntry(moment, {}).recording, name);

    // Four seconds of the tone, counted in the level's tenths of a second.
    levels.clear();
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= 40, WaitMs);
    monitor.stopRecording();
    QVERIFY(ended.wait(WaitMs));
    m_pulse.stopPlaying();
    QCOMPARE(ended.at(0).at(1).toString(), QString());

    moment.recordings = monitor.recentRecordings();
    QCOMPARE(moment.recordings.size(), 1);
    QVERIFY(moment.recordings.first().end.isValid());
    moment.utc = moment.recordings.first().end.addSecs(30);
    const LogEntry thirty = logbook::filledEntry(moment, {});
    QCOMPARE(thirty.recording, name);
    moment.utc = moment.recordings.first().end.addSecs(61);
    QCOMPARE(logbook::filledEntry(moment, {}).recording, QString());

    StationStore store;
    QVERIFY(store.open(m_home.filePath(QStringLiteral("VELM.MDB"))));
    LogStore log(store);
    QSqlError error;
    LogEntry gone = thirty;
    gone.start = thirty.start.addSecs(-3600);
    gone.recording = QStringLiteral("2026-01-01T000000Z_6070.00_gone.flac");
    LogEntry none = thirty;
    none.start = thirty.start.addSecs(-7200);
    none.recording.clear();
    for (const LogEntry &e : {none, gone, thirty})
        QVERIFY2(log.add(e, &error), qPrintable(error.text()));

    ScriptedDialogs dialogs;
    LogWindow window(store, dialogs, ini, {});
    window.show();
    auto *play = window.findChild<QPushButton *>(QStringLiteral("LOG_PLAY"));
    auto *state = window.findChild<QLabel *>(QStringLiteral("LOG_PLAY_STATE"));
    auto *action = window.findChild<QAction *>(QStringLiteral("LOG_PLAY_ACTION"));
    QVERIFY(play && state && action);
    QVERIFY(window.grid()->actions().contains(action));
    QCOMPARE(window.model()->entryAt(0)->recording, name);
    QVERIFY(play->isEnabled());
    QCOMPARE(state->text(), QStringLiteral("Recording: ") + name);

    // What the file holds, as sox measures it, is what the sink's monitor hears.
    const std::optional<double> recorded = m_pulse.soxStat(path, QStringLiteral("RMS lev dB"));
    QVERIFY(recorded);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.level() && *monitor.level() < -60, WaitMs);
    QSignalSpy finished(&window.player(), &audio::RecordingPlayer::finished);
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(window.player().isPlaying());
    QCOMPARE(play->text(), QStringLiteral("Sto&p"));
    QCOMPARE(action->text(), QStringLiteral("Stop"));
    QTRY_VERIFY2_WITH_TIMEOUT(monitor.level() && std::abs(*monitor.level() - *recorded) <= 1.0,
                              qPrintable(QStringLiteral("heard %1 dBFS, recorded %2").arg(monitor.level().value_or(0)).arg(*recorded)),
                              WaitMs);
    action->trigger();   // the context menu's "Stop"
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(!window.player().isPlaying());
    QCOMPARE(play->text(), QStringLiteral("&Play"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.level() && *monitor.level() < -60, WaitMs);
    // Played to its end, the file is done by itself.
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(window.player().isPlaying());
    QVERIFY(finished.wait(WaitMs));
    QCOMPARE(finished.at(1).at(1).toString(), QString());
    QCOMPARE(play->text(), QStringLiteral("&Play"));

    // The entry whose file is gone, and the one without a recording.
    window.grid()->setCurrentIndex(window.model()->index(1, 0));
    QVERIFY(!play->isEnabled());
    QVERIFY(!action->isEnabled());
    QCOMPARE(state->text(), QStringLiteral("The recording %1 is missing")
                                .arg(QDir(audio::recordingsFolder()).filePath(gone.recording)));
    QCOMPARE(play->toolTip(), state->text());
    window.grid()->setCurrentIndex(window.model()->index(2, 0));
    QVERIFY(!play->isEnabled());
    QCOMPARE(state->text(), QStringLiteral("No recording"));

    // A file deleted after the window showed it: "Play" says so, and plays nothing.
    window.grid()->setCurrentIndex(window.model()->index(0, 0));
    QVERIFY(play->isEnabled());
    QVERIFY(QFile::remove(path));
    window.playCurrent();
    QVERIFY(!window.player().isPlaying());
    QVERIFY(!play->isEnabled());
    QVERIFY(state->text().endsWith(name + QStringLiteral(" is missing")));
}

// With the sound server's only output gone, "Play" says so below the grid
// and the window goes on at once. (Last: the server keeps no sink after it.)
void TestAudioLog::withoutOutputPlaySaysSo()
{
    const QString file = QDir(audio::recordingsFolder()).filePath(QStringLiteral("2026-12-13T152413Z_6070.00.flac"));
    QVERIFY(QDir().mkpath(audio::recordingsFolder()));
    QVERIFY2(m_pulse.makeSound(file, {QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                                      QStringLiteral("1000")}),
             qPrintable(m_pulse.error()));
    QString modules;
    QVERIFY(m_pulse.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules));
    for (const QString &line : modules.split(u'\n')) {
        if (line.contains(QLatin1String("module-null-sink")))
            QVERIFY(m_pulse.run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), line.section(u'\t', 0, 0)}));
    }
    QString sinks;
    QVERIFY(m_pulse.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks));
    QVERIFY2(!sinks.contains(QLatin1String("rx")), qPrintable(sinks));

    StationStore store;
    QVERIFY(store.open(m_home.filePath(QStringLiteral("nooutput.mdb"))));
    LogEntry e;
    e.start = at(24, 13);
    e.frequencyKhz = 6070;
    e.recording = QFileInfo(file).fileName();
    QSqlError error;
    QVERIFY(LogStore(store).add(e, &error));
    ScriptedDialogs dialogs;
    LogWindow window(store, dialogs, m_home.filePath(QStringLiteral("VELM.INI")), {});
    window.show();
    auto *play = window.findChild<QPushButton *>(QStringLiteral("LOG_PLAY"));
    auto *state = window.findChild<QLabel *>(QStringLiteral("LOG_PLAY_STATE"));
    QVERIFY(play->isEnabled());
    QSignalSpy finished(&window.player(), &audio::RecordingPlayer::finished);
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(finished.wait(WaitMs));
    QVERIFY2(finished.at(0).at(1).toString().contains(QLatin1String("audio output")),
             qPrintable(finished.at(0).at(1).toString()));
    QVERIFY2(state->text().startsWith(QFileInfo(file).fileName() + QStringLiteral(" could not be played: ")),
             qPrintable(state->text()));
    QCOMPARE(play->text(), QStringLiteral("&Play"));
    QVERIFY(play->isEnabled());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestAudioLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_audiolog.moc"
