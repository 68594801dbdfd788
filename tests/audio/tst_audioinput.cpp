// The audio input against a PulseAudio server of the test's own: a null
// sink whose monitor (remapped) is the input, sound made by sox and played with
// pacat/paplay. The level against sox's own measurement, a device that
// vanishes and comes back, recordings checked by sox and metaflac, the
// split at the longest length, a full disk, an unwritable folder, a kill.

#include "audio/audioinput.h"
#include "fullfilesystem.h"
#include "pulseserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using testsupport::PulseServer;

namespace {

// Generous: a loaded two-core machine.
constexpr int WaitMs = 30000;

// Takes its values by copy because it sorts them; for an even count it returns the upper middle
// value, so ten values give index 5. An empty vector gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// maxMinutes bounds the length of each file; 0.02 minutes is 1.2 s, which forces splits in
// longRecordingContinuesInNextFile.
audio::RecordingPlan plan(const QString &folder, double maxMinutes = 60)
{
    audio::RecordingPlan s;
    s.folder = folder;
    s.subject = {6070, QStringLiteral("Radio Free"), QStringLiteral("AM"), QStringLiteral("Built-in receiver")};
    s.software = QStringLiteral("MAREND 7.7.12");
    s.maxMinutes = maxMinutes;
    return s;
}

} // namespace

class TestAudioInput : public QObject
{
    Q_OBJECT

private slots:
    // Starts the test's own sound server and has sox make two four-second sounds: a 1 kHz sine at
    // -20 dB, whose RMS the tests expect near -23 dB, and white noise at -10 dB.
    void initTestCase();
    void cleanup();

    void levelReadsAsSoxMeasures_data();
    void levelReadsAsSoxMeasures();
    void inputVanishesAndComesBack();
    void recordingHoldsWhatWasHeard();
    void recordingStartsTwoSecondsEarlier();
    void longRecordingContinuesInNextFile();
    void fullDiskEndsWithValidFile();
    void unwritableFolderIsReported();
    void killLeavesValidFile();

private:
    // Waits until the input hears the sound just started (a level near
    // expected), then returns.
    bool waitForLevelNear(QSignalSpy &levels, double expected);
    std::optional<QString> metaflac(const QString &file, const QString &option);

    // Started once in initTestCase and shared by every test.
    PulseServer m_pulse;
    // Holds the two shared sounds and the files made per row of levelReadsAsSoxMeasures.
    QTemporaryDir m_dir;
    QString m_tone;    // 1 kHz, -20 dBFS
    QString m_noise;   // white noise, -10 dBFS peak
};

void TestAudioInput::initTestCase()
{
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
    m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
    m_noise = m_dir.filePath(QStringLiteral("noise.wav"));
    QVERIFY2(m_pulse.makeSound(m_tone, {QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"),
                                        QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("-20dB")}),
             qPrintable(m_pulse.error()));
    QVERIFY2(m_pulse.makeSound(m_noise, {QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("whitenoise"),
                                         QStringLiteral("vol"), QStringLiteral("-10dB")}),
             qPrintable(m_pulse.error()));
}

// Stops any sound still playing, so one test's sound does not reach the next.
void TestAudioInput::cleanup() { m_pulse.stopPlaying(); }

// Scans the levels not yet looked at for one within 3 dB of expected. Between scans it waits up to
// a second for more, until WaitMs have passed.
bool TestAudioInput::waitForLevelNear(QSignalSpy &levels, double expected)
{
    QDeadlineTimer deadline(WaitMs);
    int seen = 0;
    while (!deadline.hasExpired()) {
        for (; seen < levels.size(); ++seen)
            if (std::abs(levels.at(seen).at(0).toDouble() - expected) < 3)
                return true;
        levels.wait(1000);
    }
    return false;
}

// Returns metaflac's trimmed output for one option, or nullopt when the run fails.
std::optional<QString> TestAudioInput::metaflac(const QString &file, const QString &option)
{
    QString out;
    if (!m_pulse.run(QStringLiteral("metaflac"), {option, file}, &out))
        return std::nullopt;
    return out.trimmed();
}

void TestAudioInput::levelReadsAsSoxMeasures_data()
{
    QTest::addColumn<QStringList>("effects");
    // Each row holds sox synth effects; the row's data tag also names its sound file.
    QTest::newRow("sine_-6dB") << QStringList{"synth", "4", "sine", "440", "vol", "-6dB"};
    QTest::newRow("sine_-40dB") << QStringList{"synth", "4", "sine", "1000", "vol", "-40dB"};
    QTest::newRow("white_noise") << QStringList{"synth", "4", "whitenoise", "vol", "-12dB"};
    QTest::newRow("pink_noise_quiet") << QStringList{"synth", "4", "pinknoise", "vol", "-45dB"};
    QTest::newRow("two_tones") << QStringList{"synth", "4", "sine", "700", "sine", "1900", "remix", "1,2", "vol", "-15dB"};
}

void TestAudioInput::levelReadsAsSoxMeasures()
{
    QFETCH(QStringList, effects);
    const QString file = m_dir.filePath(QStringLiteral("%1.wav").arg(QTest::currentDataTag()));
    QVERIFY2(m_pulse.makeSound(file, effects), qPrintable(m_pulse.error()));
    // sox's own RMS level of the file is the reference the input's reading must match.
    const std::optional<double> expected = m_pulse.soxStat(file, QStringLiteral("RMS lev dB"));
    QVERIFY(expected);

    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy lost(&input, &audio::AudioInput::inputLost);
    input.open(m_pulse.inputId());
    // A first level shows the input is running before the sound begins.
    QVERIFY(levels.wait(WaitMs));
    QVERIFY2(m_pulse.play(file, true), qPrintable(m_pulse.error()));
    // On failure, prints the last level heard.
    QVERIFY2(waitForLevelNear(levels, *expected), qPrintable(QString::number(levels.last().at(0).toDouble())));
    // Ten levels more: a second of the sound, every window full of it.
    const int from = levels.size();
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= from + 10, WaitMs);
    std::vector<double> heard;
    for (int i = from; i < from + 10; ++i)
        heard.push_back(levels.at(i).at(0).toDouble());
    // The median of ten is the sixth smallest value, so a window or two caught at the start or end
    // of the sound cannot move it. It must be within 1 dB of sox.
    QVERIFY2(std::abs(median(heard) - *expected) <= 1.0,
             qPrintable(QStringLiteral("heard %1, sox %2").arg(median(heard)).arg(*expected)));
    // A normal run never reports the input lost.
    QCOMPARE(lost.size(), 0);
}

void TestAudioInput::inputVanishesAndComesBack()
{
    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy lost(&input, &audio::AudioInput::inputLost);
    QSignalSpy back(&input, &audio::AudioInput::inputBack);
    input.open(m_pulse.inputId());
    QVERIFY(levels.wait(WaitMs));
    QCOMPARE(lost.size(), 0);

    // Taking the input away from the server must give exactly one inputLost, whose text names
    // "rxin".
    QVERIFY2(m_pulse.unloadInput(), qPrintable(m_pulse.error()));
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, WaitMs);
    QVERIFY(lost.at(0).at(0).toString().contains(QLatin1String("rxin")));
    // Gone for a while (several retries): still reported once.
    QSignalSpy stillLost(&input, &audio::AudioInput::inputLost);
    // No inputBack for 2.5 s while the input stays away, and the count of losses stays at one.
    QVERIFY(!back.wait(2500));
    QCOMPARE(lost.size(), 1);

    // Loaded again, the input gives one inputBack, and the tone is heard at its -23 dB RMS with no
    // further loss.
    QVERIFY2(m_pulse.loadInput(), qPrintable(m_pulse.error()));
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, WaitMs);
    QVERIFY2(m_pulse.play(m_tone, true), qPrintable(m_pulse.error()));
    QVERIFY(waitForLevelNear(levels, -23.0));
    QCOMPARE(lost.size(), 1);
}

void TestAudioInput::recordingHoldsWhatWasHeard()
{
    QTemporaryDir folder;
    const QString recordings = folder.filePath(QStringLiteral("recordings"));
    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy started(&input, &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&input, &audio::AudioInput::recordingEnded);
    input.open(m_pulse.inputId());
    QVERIFY2(m_pulse.play(m_tone, true), qPrintable(m_pulse.error()));
    QVERIFY(waitForLevelNear(levels, -23.0));

    // The recordings subfolder does not exist yet; the file must still land in it, as checked
    // below.
    input.startRecording(plan(recordings));
    QVERIFY(started.wait(WaitMs));
    // Twenty windows measured while the file is open: two seconds.
    const int from = levels.size();
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= from + 20, WaitMs);
    input.stopRecording();
    QVERIFY(ended.wait(WaitMs));
    // recordingStarted carries the path; recordingEnded repeats it, with an empty error text after
    // a normal stop.
    const QString path = started.at(0).at(0).toString();
    QCOMPARE(ended.at(0).at(0).toString(), path);
    QCOMPARE(ended.at(0).at(1).toString(), QString());
    // The name is the UTC start as yyyy-MM-ddTHHmmssZ, the frequency with two decimals, then the
    // station with its space as an underscore.
    QVERIFY2(QFileInfo(path).fileName().contains(QRegularExpression(
                 QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d{6}Z_6070\\.00_Radio_Free\\.flac$"))),
             qPrintable(path));
    QCOMPARE(QFileInfo(path).absolutePath(), recordings);

    // What sox hears in the file: the length of the windows measured while
    // it was open (within one window each side), the level of the tone.
    const int windows = levels.size() - from;
    const std::optional<double> length = m_pulse.soxStat(path, QStringLiteral("Length s"));
    QVERIFY(length);
    QVERIFY2(std::abs(*length - 0.1 * windows) <= 0.25,
             qPrintable(QStringLiteral("%1 s for %2 windows").arg(*length).arg(windows)));
    const std::optional<double> rms = m_pulse.soxStat(path, QStringLiteral("RMS lev dB"));
    QVERIFY(rms);
    // -23.01 dB is the RMS of a sine whose peak is -20 dBFS.
    QVERIFY2(std::abs(*rms + 23.01) <= 1.0, qPrintable(QString::number(*rms)));

    // 48 kHz, one channel, 16 bits per sample.
    QCOMPARE(metaflac(path, QStringLiteral("--show-sample-rate")), QStringLiteral("48000"));
    QCOMPARE(metaflac(path, QStringLiteral("--show-channels")), QStringLiteral("1"));
    QCOMPARE(metaflac(path, QStringLiteral("--show-bps")), QStringLiteral("16"));
    const QStringList tags = metaflac(path, QStringLiteral("--export-tags-to=-")).value_or(QString()).split(QLatin1Char('\n'));
    QVERIFY2(tags.contains(QStringLiteral("title=Radio Free")), qPrintable(tags.join(QLatin1Char('|'))));
    QVERIFY(tags.contains(QStringLiteral("comment=6070.00 kHz AM, Built-in receiver")));
    QVERIFY(!tags.filter(QRegularExpression(QStringLiteral("^software=MAREND 7\\.7\\.12"))).isEmpty());
    const QStringList date = tags.filter(QRegularExpression(QStringLiteral("^date=")));
    QCOMPARE(date.size(), 1);
    const QDateTime start = QDateTime::fromString(date.at(0).mid(5), Qt::ISODate);
    QVERIFY(start.isValid());
    // The date tag and the file name agree on the start: "2026-12-13T152413Z" is the name's first
    // 18 characters.
    QCOMPARE(start.toString(QStringLiteral("yyyy-MM-ddTHHmmss")) + QStringLiteral("Z"), QFileInfo(path).fileName().left(18));
}

void TestAudioInput::recordingStartsTwoSecondsEarlier()
{
    QTemporaryDir folder;
    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy started(&input, &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&input, &audio::AudioInput::recordingEnded);
    input.open(m_pulse.inputId());
    QVERIFY(levels.wait(WaitMs));
    // Three seconds heard before the recording is asked for.
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= 31, WaitMs);
    // The second argument makes the file begin with audio already heard. Five windows after the
    // start give an expected 2.0 + 0.5 = 2.5 s.
    input.startRecording(plan(folder.path()), true);
    QVERIFY(started.wait(WaitMs));
    const int from = levels.size();
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= from + 5, WaitMs);
    input.stopRecording();
    QVERIFY(ended.wait(WaitMs));
    const std::optional<double> length = m_pulse.soxStat(started.at(0).at(0).toString(), QStringLiteral("Length s"));
    QVERIFY(length);
    const double expected = 2.0 + 0.1 * (levels.size() - from);
    QVERIFY2(std::abs(*length - expected) <= 0.25, qPrintable(QStringLiteral("%1 s, %2 expected").arg(*length).arg(expected)));
}

void TestAudioInput::longRecordingContinuesInNextFile()
{
    // A longest length of 1.2 s: a recording of over 3 s makes three files,
    // each whole one exactly 57600 samples, none lost between them.
    QTemporaryDir folder;
    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy started(&input, &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&input, &audio::AudioInput::recordingEnded);
    input.open(m_pulse.inputId());
    QVERIFY(levels.wait(WaitMs));
    input.startRecording(plan(folder.path(), 0.02));
    QVERIFY(started.wait(WaitMs));
    // A third recordingStarted shows two splits have happened; stopping then ends the third file.
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= 3, WaitMs);
    input.stopRecording();
    // Every started file gets its own recordingEnded before the samples are counted.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), started.size(), WaitMs);
    qint64 total = 0;
    for (int i = 0; i < started.size(); ++i) {
        const QString path = started.at(i).at(0).toString();
        QCOMPARE(ended.at(i).at(0).toString(), path);
        const qint64 samples = metaflac(path, QStringLiteral("--show-total-samples")).value_or(QString()).toLongLong();
        // Only the last file may be short; each earlier one holds exactly 57600 samples, which is
        // 1.2 s at 48000 Hz.
        if (i + 1 < started.size())
            QCOMPARE(samples, qint64(57600));
        total += samples;
    }
    // At least the two whole files, and the folder holds one file per started recording and
    // nothing else.
    QVERIFY(total >= 2 * 57600);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), started.size());
}

void TestAudioInput::fullDiskEndsWithValidFile()
{
    testsupport::FullFileSystem disk;
    QString why;
    // A small disk of 256; the test is skipped, with the reason, where it cannot be mounted.
    if (!disk.mount(&why, 256))
        QSKIP(qPrintable(why));
    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy started(&input, &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&input, &audio::AudioInput::recordingEnded);
    input.open(m_pulse.inputId());
    QVERIFY2(m_pulse.play(m_noise, true), qPrintable(m_pulse.error()));
    // -14.8 dB is the noise's RMS as heard; the file is checked against the same value below.
    QVERIFY(waitForLevelNear(levels, -14.8));
    // Noise does not pack: 256 KiB hold about three seconds of it.
    input.startRecording(plan(disk.path(QStringLiteral("recordings"))));
    QVERIFY(started.wait(WaitMs));
    // With the disk full the recording ends by itself, with an error text. The file must still
    // pass flac's test and hold over a second of the noise.
    QVERIFY(ended.wait(WaitMs));
    const QString path = started.at(0).at(0).toString();
    QCOMPARE(ended.at(0).at(0).toString(), path);
    QVERIFY(!ended.at(0).at(1).toString().isEmpty());
    // The input goes on measuring.
    const int from = levels.size();
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() > from + 3, WaitMs);
    QString out;
    // flac -t -s tests the file's decoding without output; a failed run means the file is invalid.
    QVERIFY2(m_pulse.run(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path}, &out), qPrintable(m_pulse.error()));
    const std::optional<double> length = m_pulse.soxStat(path, QStringLiteral("Length s"));
    QVERIFY(length && *length > 1.0);
    QVERIFY(std::abs(*m_pulse.soxStat(path, QStringLiteral("RMS lev dB")) + 14.8) < 1.0);
}

void TestAudioInput::unwritableFolderIsReported()
{
    QTemporaryDir folder;
    // A regular file; a folder asked for below it cannot be made.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    audio::AudioInput input;
    QSignalSpy levels(&input, &audio::AudioInput::levelMeasured);
    QSignalSpy started(&input, &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&input, &audio::AudioInput::recordingEnded);
    input.open(m_pulse.inputId());
    QVERIFY(levels.wait(WaitMs));
    input.startRecording(plan(blocker.fileName() + QStringLiteral("/recordings")));
    // The failure comes as recordingEnded with an error text and no recordingStarted.
    QVERIFY(ended.wait(WaitMs));
    QCOMPARE(started.size(), 0);
    QVERIFY(!ended.at(0).at(1).toString().isEmpty());
    // A later recording into a good folder works.
    input.startRecording(plan(folder.filePath(QStringLiteral("ok"))));
    QVERIFY(started.wait(WaitMs));
    input.stopRecording();
    QVERIFY(ended.wait(WaitMs));
    QCOMPARE(ended.last().at(1).toString(), QString());
}

// Runs the record probe as its own process on the test's input and reads its lines: first the
// file's path, then the seconds recorded. After three seconds it kills the probe and checks the
// unfinished file.
void TestAudioInput::killLeavesValidFile()
{
    QTemporaryDir folder;
    QVERIFY2(m_pulse.play(m_tone, true), qPrintable(m_pulse.error()));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // MAREND_RECORD_PROBE is the probe's program path; its arguments are the input id and the
    // folder.
    probe.start(QStringLiteral(MAREND_RECORD_PROBE), {QString::fromUtf8(m_pulse.inputId()), folder.path()});
    QVERIFY(probe.waitForStarted(WaitMs));
    // The probe prints the file's path, then one line per second recorded.
    QString path;
    int seconds = 0;
    QDeadlineTimer deadline(WaitMs * 2);
    // A line starting with "/" is the absolute path of the file; any other line is a count of
    // seconds. The loop ends at three seconds or after twice WaitMs.
    while (seconds < 3 && !deadline.hasExpired()) {
        if (!probe.canReadLine() && !probe.waitForReadyRead(1000))
            continue;
        const QString line = QString::fromUtf8(probe.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('/')))
            path = line;
        else
            seconds = line.toInt();
    }
    QCOMPARE(seconds, 3);
    ::kill(pid_t(probe.processId()), SIGKILL);
    QVERIFY(probe.waitForFinished(WaitMs));
    QString out;
    QVERIFY2(m_pulse.run(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path}, &out), qPrintable(m_pulse.error()));
    const std::optional<double> length = m_pulse.soxStat(path, QStringLiteral("Length s"));
    // At least two of the three seconds reported must be in the file.
    QVERIFY2(length && *length >= 2.0, qPrintable(QString::number(length.value_or(-1))));
    QVERIFY(std::abs(*m_pulse.soxStat(path, QStringLiteral("RMS lev dB")) + 23.01) < 1.0);
}

// Its own main instead of a QTest macro: enterPrivateMountNamespace runs before the application
// object exists and before any test mounts a disk.
int main(int argc, char **argv)
{
    testsupport::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestAudioInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_audioinput.moc"
