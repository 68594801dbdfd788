// The audio's plain rules: the level of known samples, the windows of the
// meter, the scan's noise-floor rule, file names and the two-second ring.

#include "app/profile.h"
#include "audio/audiolevel.h"
#include "audio/noisefloor.h"
#include "audio/recordingname.h"
#include "audio/samplering.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace audio;

namespace {

// Builds a 1 kHz sine whose amplitude is a fraction of full scale; at 48000 Hz a cycle is 48
// samples, so 4800 samples hold exactly 100 cycles and the RMS is amplitude divided by the square
// root of two (1.0 gives -3.01 dBFS, 0.1 gives -23.01).
std::vector<qint16> sine(double amplitude, int rate, int samples)
{
    std::vector<qint16> out(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[std::size_t(i)] = qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 1000 * i / rate)));
    return out;
}

// Turns a braced list, including an empty one, into the deque type the noise-floor rows are
// declared with.
std::deque<double> levels(std::initializer_list<double> list) { return std::deque<double>(list); }

} // namespace

class TestAudioRules : public QObject
{
    Q_OBJECT

private slots:
    void levelOfKnownSamples_data();
    void levelOfKnownSamples();
    void meterGivesTenLevelsASecond();
    void noiseFloorRule_data();
    void noiseFloorRule();
    void floorFollowsTheLastTwentyQuietSteps();
    void marginFromSettings_data();
    void marginFromSettings();
    void fileNames_data();
    void fileNames();
    void tagsOfARecording();
    void recordingsFolderPerProfile();
    void ringKeepsTheNewest();
};

void TestAudioRules::levelOfKnownSamples_data()
{
    QTest::addColumn<std::vector<qint16>>("samples");
    QTest::addColumn<double>("dbfs");
    QTest::newRow("full_scale_sine") << sine(1.0, 48000, 4800) << -3.01;
    QTest::newRow("sine_minus_20") << sine(0.1, 48000, 4800) << -23.01;
    // A constant -32768 reads 0 dBFS, so full scale is 32768; one LSB is then 20*log10(1/32768) =
    // -90.31 dBFS.
    QTest::newRow("full_scale_square") << std::vector<qint16>(480, -32768) << 0.0;
    QTest::newRow("one_lsb_dc") << std::vector<qint16>(480, 1) << -90.31;
    // Zero energy and zero samples must both give the finite SilenceDbfs, so neither can reach a
    // logarithm of zero.
    QTest::newRow("digital_silence") << std::vector<qint16>(480, 0) << SilenceDbfs;
    QTest::newRow("nothing") << std::vector<qint16>() << SilenceDbfs;
}

void TestAudioRules::levelOfKnownSamples()
{
    QFETCH(std::vector<qint16>, samples);
    QFETCH(double, dbfs);
    // Allows 0.01 dB either way and prints the measured level when the check fails.
    QVERIFY2(std::abs(rmsDbfs(samples.data(), qsizetype(samples.size())) - dbfs) < 0.01,
             qPrintable(QString::number(rmsDbfs(samples.data(), qsizetype(samples.size())))));
}

void TestAudioRules::meterGivesTenLevelsASecond()
{
    // A second and a half fed in odd-sized blocks: 15 windows of 4800
    // samples; a loud window after a quiet one reads on its own.
    LevelMeter meter(48000);
    // 4800 of 48000 samples is a tenth of a second per window.
    QCOMPARE(meter.windowSamples(), 4800);
    // One second at 0.01 (-43.01 dBFS) followed by half a second at full scale gives 72000
    // samples, which is 15 windows.
    std::vector<qint16> quiet = sine(0.01, 48000, 48000);
    std::vector<qint16> loud = sine(1.0, 48000, 24000);
    std::vector<qint16> all = quiet;
    all.insert(all.end(), loud.begin(), loud.end());
    std::vector<double> got;
    // 1237 does not divide 4800, so windows straddle block boundaries; qMin trims the last block
    // to the 254 samples left after 58 full blocks.
    for (std::size_t at = 0; at < all.size(); at += 1237)
        meter.add(all.data() + at, qsizetype(qMin<std::size_t>(1237, all.size() - at)), [&](double l) { got.push_back(l); });
    QCOMPARE(got.size(), std::size_t(15));
    // Window 9 holds samples 43200 to 47999, the last quiet ones, and window 10 the first loud
    // ones, so no level carries over from one window to the next.
    QVERIFY(std::abs(got[9] + 43.01) < 0.05);
    QVERIFY(std::abs(got[10] + 3.01) < 0.05);
    // The text rounds to one decimal, so -23.04 shows as -23.0.
    QCOMPARE(levelText(-23.04), QStringLiteral("-23.0 dBFS"));
}

void TestAudioRules::noiseFloorRule_data()
{
    QTest::addColumn<std::deque<double>>("quiet");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("margin");
    QTest::addColumn<bool>("holds");
    // Fewer than five quiet steps never hold, however loud the level.
    QTest::newRow("no_steps_yet") << levels({}) << 0.0 << 10.0 << false;
    QTest::newRow("four_steps_not_enough") << levels({-60, -60, -60, -60}) << -10.0 << 10.0 << false;
    // The rule holds when the level reaches the median plus the margin: -60 + 10 = -50 holds, and
    // -50.01 does not.
    QTest::newRow("fifth_step_can_hold") << levels({-60, -60, -60, -60, -60}) << -50.0 << 10.0 << true;
    QTest::newRow("just_under_margin") << levels({-60, -60, -60, -60, -60}) << -50.01 << 10.0 << false;
    // The median, not the mean: one loud quiet step does not lift the floor.
    QTest::newRow("median_ignores_outlier") << levels({-60, -61, -59, -60, -10}) << -49.0 << 10.0 << true;
    // With an even count the floor is the mean of the two middle values: sorted, -40 and -30 give
    // -35, so the threshold is -25.
    QTest::newRow("even_count_middle_mean") << levels({-60, -50, -40, -30, -20, -10}) << -25.0 << 10.0 << true;
    QTest::newRow("even_count_middle_mean_below") << levels({-60, -50, -40, -30, -20, -10}) << -25.1 << 10.0 << false;
    // A margin of zero holds at the floor itself, so the comparison includes equality.
    QTest::newRow("margin_zero_level_at_floor") << levels({-40, -40, -40, -40, -40}) << -40.0 << 0.0 << true;
    // The median is -30, so the threshold is -20 and -25 stays under it.
    QTest::newRow("noisy_band_higher_floor") << levels({-30, -31, -29, -30, -30}) << -25.0 << 10.0 << false;
}

void TestAudioRules::noiseFloorRule()
{
    QFETCH(std::deque<double>, quiet);
    QFETCH(double, level);
    QFETCH(double, margin);
    QFETCH(bool, holds);
    QCOMPARE(audioSignalHolds(quiet, level, margin), holds);
}

void TestAudioRules::floorFollowsTheLastTwentyQuietSteps()
{
    // The checks below put the threshold 10 dB over the floor: -49 is above it and -51 is not.
    AudioNoiseFloor rule(10);
    // Twenty quiet steps at -60, then the band gets noisier: after twenty
    // steps at -35 the floor is -35 and a -30 step no longer holds.
    for (int i = 0; i < 20; ++i)
        QVERIFY(!rule.holdsAt(-60));
    QCOMPARE(*rule.floor(), -60.0);
    QVERIFY(rule.holdsAt(-30));
    QCOMPARE(*rule.floor(), -60.0);   // a step that held does not join the floor
    QVERIFY(rule.stillAbove(-49));
    QVERIFY(!rule.stillAbove(-51));
    // The band grows noisier step by step: the floor follows, and a level
    // that held over the old floor no longer does.
    for (double level = -60; level <= -35; level += 0.5)
        QVERIFY(!rule.holdsAt(level));
    QCOMPARE(*rule.floor(), -39.75);
    // -30 is now under -39.75 + 10 = -29.75.
    QVERIFY(!rule.holdsAt(-30));
    rule.reset();
    // After reset the history is empty and floor() gives no value.
    QVERIFY(!rule.floor());
}

void TestAudioRules::marginFromSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("margin");
    QTest::newRow("missing") << QString() << 10.0;
    // Surrounding spaces are trimmed and fractions are accepted; empty, negative and non-numeric
    // text all fall back to 10.
    QTest::newRow("number") << QStringLiteral(" 6 ") << 6.0;
    QTest::newRow("fraction") << QStringLiteral("7.5") << 7.5;
    QTest::newRow("negative") << QStringLiteral("-3") << 10.0;
    QTest::newRow("text") << QStringLiteral("loud") << 10.0;
}

void TestAudioRules::marginFromSettings()
{
    QFETCH(QString, text);
    QFETCH(double, margin);
    QCOMPARE(marginFromText(text), margin);
}

void TestAudioRules::fileNames_data()
{
    QTest::addColumn<double>("kHz");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("name");
    // The name is the UTC start as date, T, time without colons and Z, then the frequency with two
    // decimals, an underscore and the station with spaces made underscores, then .flac.
    QTest::newRow("plain") << 6070.0 << QStringLiteral("Radio Free") << QStringLiteral("2026-12-13T152413Z_6070.00_Radio_Free.flac");
    // Without a station the name ends at the frequency, with no trailing underscore.
    QTest::newRow("no_station") << 9420.5 << QString() << QStringLiteral("2026-12-13T152413Z_9420.50.flac");
    QTest::newRow("rounds_to_two_decimals") << 15.005001 << QStringLiteral("X") << QStringLiteral("2026-12-13T152413Z_15.01_X.flac");
    // Each slash becomes an underscore and so does a leading dot, while the inner dot stays:
    // "../etc/passwd" becomes "_._etc_passwd".
    QTest::newRow("slashes_and_dots") << 1000.0 << QStringLiteral("../etc/passwd") << QStringLiteral("2026-12-13T152413Z_1000.00__._etc_passwd.flac");
    QTest::newRow("leading_dot") << 1000.0 << QStringLiteral(".hidden") << QStringLiteral("2026-12-13T152413Z_1000.00__hidden.flac");
    // A run of unsafe characters and spaces collapses to one underscore, and letters of any script
    // are kept.
    QTest::newRow("unsafe_run_is_one") << 1000.0 << QStringLiteral("A: *?\"<>|\\ B") << QStringLiteral("2026-12-13T152413Z_1000.00_A_B.flac");
    QTest::newRow("letters_of_any_script") << 1000.0 << QStringLiteral("Radyo Türkiye / Голос") << QStringLiteral("2026-12-13T152413Z_1000.00_Radyo_Türkiye_Голос.flac");
    QTest::newRow("control_characters") << 1000.0 << QStringLiteral("A\tB\nC") << QStringLiteral("2026-12-13T152413Z_1000.00_A_B_C.flac");
    // A 200-character station is cut to 80 characters.
    QTest::newRow("long_cut") << 1000.0 << QString(200, QLatin1Char('x')) << QStringLiteral("2026-12-13T152413Z_1000.00_") + QString(80, QLatin1Char('x')) + QStringLiteral(".flac");
}

void TestAudioRules::fileNames()
{
    QFETCH(double, kHz);
    QFETCH(QString, station);
    QFETCH(QString, name);
    const QDateTime start(QDate(2026, 12, 13), QTime(15, 24, 13), Qt::UTC);
    RecordingSubject subject;
    subject.kHz = kHz;
    subject.station = station;
    QCOMPARE(recordingFileName(start, subject), name);
    // Local time in, UTC out.
    QCOMPARE(recordingFileName(start.toOffsetFromUtc(3600), subject), name);
}

void TestAudioRules::tagsOfARecording()
{
    const QDateTime start(QDate(2026, 12, 13), QTime(15, 24, 13), Qt::UTC);
    // The date tag is ISO 8601 in UTC with colons and a Z, whatever offset the start carries.
    QCOMPARE(recordingDate(start.toOffsetFromUtc(-7200)), QStringLiteral("2026-12-13T15:24:13Z"));
    // Fields in order: kHz, station, mode, and the text that ends the comment.
    RecordingSubject subject{6070, QStringLiteral("Radio Free"), QStringLiteral("AM"), QStringLiteral("Built-in receiver")};
    QCOMPARE(recordingComment(subject), QStringLiteral("6070.00 kHz AM, Built-in receiver"));
    subject.mode.clear();
    // An empty mode drops out together with its space.
    QCOMPARE(recordingComment(subject), QStringLiteral("6070.00 kHz, Built-in receiver"));
}

void TestAudioRules::recordingsFolderPerProfile()
{
    // qputenv changes the process environment, so the later call has to reset it for the fallback
    // case.
    qputenv("XDG_DATA_HOME", "/data/home");
    profile::setCurrent(QString());
    QCOMPARE(recordingsFolder(), QStringLiteral("/data/home/MAREND/recordings"));
    // A named profile nests the folder under profiles/<name>; an empty name uses the plain
    // recordings folder.
    profile::setCurrent(QStringLiteral("rx2"));
    QCOMPARE(recordingsFolder(), QStringLiteral("/data/home/MAREND/profiles/rx2/recordings"));
    profile::setCurrent(QString());
    // A relative XDG_DATA_HOME is ignored, as the XDG base-directory rules require, and the folder
    // falls back to ~/.local/share.
    qputenv("XDG_DATA_HOME", "relative/ignored");
    QCOMPARE(recordingsFolder(), QDir::homePath() + QStringLiteral("/.local/share/MAREND/recordings"));
}

void TestAudioRules::ringKeepsTheNewest()
{
    // With room for five samples, a push that overflows drops the oldest first.
    SampleRing ring(5);
    const qint16 first[] = {1, 2, 3};
    ring.push(first, 3);
    QCOMPARE(ring.contents(), (std::vector<qint16>{1, 2, 3}));
    const qint16 more[] = {4, 5, 6, 7};
    ring.push(more, 4);
    QCOMPARE(ring.contents(), (std::vector<qint16>{3, 4, 5, 6, 7}));
    const qint16 many[] = {10, 11, 12, 13, 14, 15, 16};
    // A block longer than the ring leaves only its last five samples.
    ring.push(many, 7);
    QCOMPARE(ring.contents(), (std::vector<qint16>{12, 13, 14, 15, 16}));
}

QTEST_GUILESS_MAIN(TestAudioRules)
#include "tst_audiorules.moc"
