// The main window's audio against a PulseAudio server of the test's own:
// the input chosen in the options dialog, the level in the status bar,
// "Record" and Ctrl+R with a new file on retuning, and a scan with the
// built-in receiver simulator that holds on the step where a tone appears,
// records the signal from two seconds before, and goes on once it stops.

#include "app/audiohooks.h"
#include "app/marend_frm.h"
#include "logbook/logentrydialog.h"
#include "logbook/logstore.h"
#include "app/usersettings.h"
#include "link/serialport.h"
#include "options/frmoptions.h"
#include "pulseserver.h"
#include "tests/support/mainwindowfixture.h"
#include "ui/statusbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

using testsupport::PulseServer;

namespace {

// Upper bound for each wait on the test's audio server, the simulator or the window.
constexpr int WaitMs = 30000;

// Stores the input id under MAREND/Audio/INPUT; an empty id means no input.
void chooseInput(const QString &id)
{
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Audio"), QStringLiteral("INPUT"), id);
}

} // namespace

class TestAudioWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutInputNothingChanges();
    void optionsListInputsNoneFirst();
    void levelInStatusBarAndRecordSplitsOnRetune();
    void scanHoldsOnTheStepWhereToneAppears();
    void logEntryDuringRecordingNamesItsFile();

private:
    void loadWindow();
    // Looked up on the form at each call, so it follows whichever form the fixture currently
    // holds.
    AudioHooks *hooks() const { return m_fx->form()->findChild<AudioHooks *>(); }
    QPushButton *button(const char *name) const { return m_fx->control<QPushButton>(QLatin1String(name)); }

    // Started once for the whole class in initTestCase and shared by every test.
    PulseServer m_pulse;
    QString m_tone;
    MainWindowFixture *m_fx = nullptr;
    // Replaced in each init, which deletes the previous temporary directory together with its
    // recordings.
    std::unique_ptr<QTemporaryDir> m_data;
};

void TestAudioWindow::initTestCase()
{
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
    m_tone = QDir(m_pulse.dir()).filePath(QStringLiteral("tone.wav"));
    // The arguments follow the sox effect syntax: four seconds of a 1 kHz sine at -20 dB, whose
    // RMS is the -23 dBFS the status bar is expected to show.
    QVERIFY2(m_pulse.makeSound(m_tone, {QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"),
                                        QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("-20dB")}),
             qPrintable(m_pulse.error()));
}

void TestAudioWindow::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    // Set before the fixture is built so that recordings land in this test's own directory under
    // MAREND/recordings.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    // Each test starts with no input; the tests that need audio choose rxin before loading the
    // window.
    chooseInput(QString());
}

void TestAudioWindow::cleanup()
{
    // Playback stops before the fixture, and with it the window, is deleted.
    m_pulse.stopPlaying();
    delete m_fx;
    m_fx = nullptr;
}

void TestAudioWindow::loadWindow()
{
    // The window starts tuned to 15000; waiting for the first simulator command means that tune
    // has reached the receiver, and the scan test skips it with mid(1).
    m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("15000"));
    QVERIFY(m_fx->load());
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->sim().commands().size(), 1, WaitMs);
}

void TestAudioWindow::withoutInputNothingChanges()
{
    loadWindow();
    QVERIFY(!button("RECORD")->isVisible());
    auto *bar = m_fx->control<StatusBar>(QStringLiteral("StatusBar1"));
    // Without an input the status bar keeps six panels.
    QCOMPARE(bar->panelCount(), 6);
    // The built-in receiver reports no level: without audio no signal stop.
    QVERIFY(!m_fx->control<QCheckBox>(QStringLiteral("CHK_SIGNAL_STOP"))->isEnabled());
    // With no input chosen, Ctrl+R must not start a recording.
    QTest::keyClick(m_fx->form(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(!hooks()->monitor().isRecording());
}

void TestAudioWindow::optionsListInputsNoneFirst()
{
    SerialPort port;
    {
        // The inner scope destroys the dialog before the stored setting is read back.
        frmOptions dialog(port, nullptr);
        dialog.show();
        QComboBox *inputs = dialog.AUDIO_INPUT();
        // Item 0 is None and, after init cleared the setting, it is the current one.
        QCOMPARE(inputs->itemText(0), QStringLiteral("None"));
        QCOMPARE(inputs->currentIndex(), 0);
        // Inputs are found by the id kept as item data, here the test server's rxin source.
        const int rx = inputs->findData(QStringLiteral("rxin"));
        QVERIFY(rx > 0);
        QVERIFY(!inputs->itemText(rx).isEmpty());
        inputs->setCurrentIndex(rx);
        dialog.cmdOK_Click();
    }
    QCOMPARE(GetSetting(QStringLiteral("MAREND"), QStringLiteral("Audio"), QStringLiteral("INPUT"), QString()),
             QStringLiteral("rxin"));
    // An input stored but unplugged stays chosen by its id.
    chooseInput(QStringLiteral("usb-gone"));
    frmOptions dialog(port, nullptr);
    dialog.show();
    QCOMPARE(dialog.AUDIO_INPUT()->currentData().toString(), QStringLiteral("usb-gone"));
    // Cancel leaves the stored usb-gone untouched.
    dialog.cmdCancel_Click();
}

void TestAudioWindow::levelInStatusBarAndRecordSplitsOnRetune()
{
    chooseInput(QStringLiteral("rxin"));
    loadWindow();
    QVERIFY(button("RECORD")->isVisible());
    QVERIFY(m_fx->control<QCheckBox>(QStringLiteral("CHK_SIGNAL_STOP"))->isEnabled());
    auto *bar = m_fx->control<StatusBar>(QStringLiteral("StatusBar1"));
    const int panel = hooks()->levelPanel();
    QCOMPARE(panel, 7);
    QVERIFY2(m_pulse.play(m_tone, true), qPrintable(m_pulse.error()));
    // Three texts allow 0.1 dB either side of the -23.0 dBFS the -20 dB tone gives.
    QTRY_VERIFY_WITH_TIMEOUT(bar->panelText(panel) == QLatin1String("-23.0 dBFS")
                                 || bar->panelText(panel) == QLatin1String("-23.1 dBFS")
                                 || bar->panelText(panel) == QLatin1String("-22.9 dBFS"),
                             WaitMs);

    // recordingStarted carries the file path as its first argument, which the checks below read.
    QSignalSpy started(&hooks()->monitor().input(), &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&hooks()->monitor().input(), &audio::AudioInput::recordingEnded);
    QTest::keyClick(m_fx->form(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(button("RECORD")->isChecked());
    QVERIFY(started.wait(WaitMs));
    // Retuning while recording ends the first file and starts a second, so starts reach two while
    // ends stay at one.
    m_fx->typeFrequency(QStringLiteral("7000"), true);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, WaitMs);
    QCOMPARE(ended.size(), 1);
    // Clicking the checked button ends the second recording.
    QTest::mouseClick(button("RECORD"), Qt::LeftButton);
    QVERIFY(!button("RECORD")->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, WaitMs);

    const QString folder = m_data->filePath(QStringLiteral("MAREND/recordings"));
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.flac")}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QCOMPARE(QFileInfo(started.at(0).at(0).toString()).absolutePath(), folder);
    // Without a station the names end in the frequency in kHz with two decimals.
    QVERIFY2(started.at(0).at(0).toString().endsWith(QLatin1String("_15000.00.flac")), qPrintable(started.at(0).at(0).toString()));
    QVERIFY2(started.at(1).at(0).toString().endsWith(QLatin1String("_7000.00.flac")), qPrintable(started.at(1).at(0).toString()));
    // The second argument of every recordingEnded must be empty.
    for (const auto &end : ended)
        QCOMPARE(end.at(1).toString(), QString());
}

void TestAudioWindow::scanHoldsOnTheStepWhereToneAppears()
{
    chooseInput(QStringLiteral("rxin"));
    m_fx->writeIni(QStringLiteral("FRQ_FROM"), QStringLiteral("10000"));
    m_fx->writeIni(QStringLiteral("FRQ_TO"), QStringLiteral("10020"));
    // With a step of 1000 the scan moves 1.00 kHz per step, as the expected 10006.00 then 10007.00
    // show.
    m_fx->writeIni(QStringLiteral("SCAN_STEP"), QStringLiteral("1000"));
    m_fx->writeIni(QStringLiteral("SCAN_DWELL"), QStringLiteral("1000"));
    m_fx->writeIni(QStringLiteral("SCAN_SIGNAL_STOP"), QStringLiteral("1"));
    m_fx->writeIni(QStringLiteral("SCAN_SIGNAL_RESUME"), QStringLiteral("1"));
    m_fx->writeIni(QStringLiteral("SCAN_RECORD"), QStringLiteral("1"));
    loadWindow();
    QVERIFY(m_fx->control<QCheckBox>(QStringLiteral("CHK_SIGNAL_STOP"))->isChecked());
    QSignalSpy started(&hooks()->monitor().input(), &audio::AudioInput::recordingStarted);
    QSignalSpy ended(&hooks()->monitor().input(), &audio::AudioInput::recordingEnded);
    // Quiet audio before the scan, so that every step is measured.
    QTRY_VERIFY_WITH_TIMEOUT(hooks()->monitor().level().has_value(), WaitMs);

    // Watched from the event loop the scan runs: the tone starts as soon as
    // the seventh step (10006.00) has reached the receiver; where the scan
    // holds is noted; the tone stops once the hold is seen, and the scan is
    // stopped when it has gone on by itself.
    auto sent = [this] { return m_fx->sim().commands().mid(1); };
    bool playing = false;
    QString heldAt;
    int sentAtHold = -1;
    QString nextAfterHold;
    QString failure;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        const QStringList commands = sent();
        // Steps 10000 to 10005 stay quiet, six of them and so more than the five the rule needs;
        // the tone begins once the seventh, 10006, has been sent.
        if (!playing && commands.size() >= 7) {
            playing = true;
            if (!m_pulse.play(m_tone, true))
                failure = m_pulse.error();
        }
        // The suspend button reading Continue marks the hold; the frequency is the eighth
        // space-separated field of the last command.
        if (heldAt.isEmpty() && button("SCAN_SUSPEND")->text() == QLatin1String("Continue")) {
            heldAt = commands.last().section(QLatin1Char(' '), 7, 7);
            sentAtHold = commands.size();
            // Stopping the tone lets the level fall, so the resume rule moves the scan on.
            m_pulse.stopPlaying();
        }
        if (sentAtHold > 0 && commands.size() > sentAtHold) {
            // The first command after the hold is the step the scan went on to; stopping here ends
            // the test's scan.
            nextAfterHold = commands.at(sentAtHold).section(QLatin1Char(' '), 7, 7);
            button("SCAN_STOP")->click();
            watch.stop();
        }
    });
    watch.start();
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);   // returns when the scan has ended
    // Stops the timer again in case the scan ended before the watcher did.
    watch.stop();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(heldAt, QStringLiteral("10006.00"));
    QCOMPARE(nextAfterHold, QStringLiteral("10007.00"));

    // The held signal was recorded from two seconds before the hold until
    // the scan went on.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, WaitMs);
    QCOMPARE(started.size(), 1);
    const QString path = started.at(0).at(0).toString();
    QVERIFY2(path.endsWith(QLatin1String("_10006.00.flac")), qPrintable(path));
    const std::optional<double> length = m_pulse.soxStat(path, QStringLiteral("Length s"));
    // The recording runs from two seconds before the hold until the scan went on, so it lasts at
    // least three seconds.
    QVERIFY2(length && *length >= 3.0, qPrintable(QString::number(length.value_or(-1))));
}

// "&Log" during a recording: "Log entry" shows the file (relative to the
// recordings folder), which can be cleared but not typed; the saved entry
// names it.
void TestAudioWindow::logEntryDuringRecordingNamesItsFile()
{
    chooseInput(QStringLiteral("rxin"));
    loadWindow();
    QVERIFY2(m_pulse.play(m_tone, true), qPrintable(m_pulse.error()));
    QSignalSpy started(&hooks()->monitor().input(), &audio::AudioInput::recordingStarted);
    QTest::keyClick(m_fx->form(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(started.wait(WaitMs));
    // Only the file name is compared, because the dialog shows it relative to the recordings
    // folder.
    const QString name = QFileInfo(started.at(0).at(0).toString()).fileName();

    // The Log click blocks while its modal dialog is open, so a polling timer finds that dialog,
    // checks the recording field and saves it; seen makes it act only once.
    auto logOnce = [&](bool clear) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, m_fx->form(), [&] {
            auto *dialog = qobject_cast<LogEntryDialog *>(QApplication::activeModalWidget());
            if (!dialog || seen)
                return;
            seen = true;
            poll.stop();
            auto *recording = dialog->findChild<QLineEdit *>(QStringLiteral("LOG_RECORDING"));
            QVERIFY(recording && recording->isVisible() && recording->isReadOnly());
            QCOMPARE(recording->text(), name);
            if (clear)
                dialog->findChild<QPushButton *>(QStringLiteral("LOG_RECORDING_CLEAR"))->click();
            dialog->findChild<QPushButton *>(QStringLiteral("LOG_SAVE"))->click();
        });
        poll.start();
        button("LOG_BUTTON")->click();
        // Confirms the dialog appeared and was handled before the click returned.
        QVERIFY(seen);
    };
    // The first entry keeps the file name and the second clears it before saving.
    logOnce(false);
    logOnce(true);
    LogStore log(m_fx->form()->Data1());
    QSqlError error;
    // Reads the first page of up to ten entries with no filter, newest first.
    const QList<LogEntry> entries = log.page({}, std::nullopt, 10, &error);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).recording, name);   // oldest last
    QCOMPARE(entries.at(0).recording, QString());
    // Clicking the checked Record button ends the recording.
    button("RECORD")->click();
    QVERIFY(!hooks()->monitor().isRecording());
}

int main(int argc, char **argv)
{
    // A full QApplication is needed because the tests show widgets, and the DPI is fixed at 96 for
    // every test.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAudioWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_audiowindow.moc"
