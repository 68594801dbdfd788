// The receiver's audio, side by side in one run against a PulseAudio server
// of its own (a null sink whose monitor, remapped, is the input):
//  - CPU of the process, as a share of one core: idle, measuring the level
//    only, and measuring while recording (goal under 2 % each);
//  - the recorded file's length against wall time while the main thread is
//    kept busy as a loaded window would be (goal within 0.1 %);
//  - the time from a tone appearing to the level that holds a scan (goal:
//    within 100 ms, so that a scan holds one dwell plus 100 ms after the
//    signal appears).
// bench_audio [seconds]   (default 30; the figure of the goal is 600)

#include "audio/audioinput.h"
#include "audio/noisefloor.h"
#include "benchsupport.h"
#include "pulseserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

// Runs the event loop for the given wall time; the CPU share used then.
double cpuShareOver(double seconds)
{
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return (processCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 30;
    testsupport::PulseServer pulse;
    if (!pulse.start()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(pulse.error()));
        return 1;
    }
    const QString noise = QDir(pulse.dir()).filePath(QStringLiteral("noise.wav"));
    const QString tone = QDir(pulse.dir()).filePath(QStringLiteral("tone.wav"));
    pulse.makeSound(noise, {QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("-40dB")});
    pulse.makeSound(tone, {QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("-20dB")});
    pulse.play(noise, true);

    // CPU: idle, measuring, measuring and recording.
    const double slice = qMax(5.0, seconds / 3);
    const double idle = cpuShareOver(slice);
    audio::AudioInput input;
    double lastLevel = audio::SilenceDbfs;
    qint64 levels = 0;
    QObject::connect(&input, &audio::AudioInput::levelMeasured, [&](double level) { lastLevel = level; ++levels; });
    input.open(pulse.inputId());
    cpuShareOver(1);
    const double measuring = cpuShareOver(slice);
    QTemporaryDir folder;
    audio::RecordingPlan plan;
    plan.folder = folder.path();
    plan.subject.kHz = 6070;
    plan.software = QStringLiteral("bench");
    QString path;
    QElapsedTimer recordingWall;
    QObject::connect(&input, &audio::AudioInput::recordingStarted, [&](const QString &p) { path = p; recordingWall.start(); });
    input.startRecording(plan);
    const double recording = cpuShareOver(slice);
    std::printf("CPU, share of one core: idle %.2f %%, measuring %.2f %%, measuring and recording %.2f %%\n",
                100 * idle, 100 * measuring, 100 * recording);
    std::printf("  measuring costs %.2f %% of a core over idle; recording adds %.2f %%\n",
                100 * (measuring - idle), 100 * (recording - measuring));

    // Length against wall time with a busy main thread: it blocks 200 ms in
    // every 250 ms, as a window redrawing a large table would.
    QElapsedTimer busyWall;
    busyWall.start();
    while (busyWall.elapsed() < qint64(seconds * 1000)) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until) {
        }
        QEventLoop loop;
        QTimer::singleShot(50, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QEventLoop stopped;
    QObject::connect(&input, &audio::AudioInput::recordingEnded, &stopped, &QEventLoop::quit);
    input.stopRecording();
    const double wallSeconds = double(recordingWall.nsecsElapsed()) / 1e9;
    stopped.exec();
    const std::optional<double> fileSeconds = pulse.soxStat(path, QStringLiteral("Length s"));
    if (fileSeconds)
        std::printf("Recording under a busy main thread: file %.3f s, wall %.3f s, ratio %.5f (%.3f %% off)\n",
                    *fileSeconds, wallSeconds, *fileSeconds / wallSeconds, 100 * std::abs(*fileSeconds / wallSeconds - 1));

    // From a tone appearing to the level that holds: ten trials.
    std::vector<qint64> delays;
    for (int trial = 0; trial < 10; ++trial) {
        pulse.stopPlaying();
        pulse.play(noise, true);
        QEventLoop settle;
        QTimer::singleShot(600, &settle, &QEventLoop::quit);
        settle.exec();
        const double floor = lastLevel;
        QElapsedTimer since;
        since.start();
        pulse.play(tone, true);
        QEventLoop heard;
        auto connection = QObject::connect(&input, &audio::AudioInput::levelMeasured, [&](double level) {
            if (level - floor >= audio::DefaultMarginDb)
                heard.quit();
        });
        QTimer::singleShot(5000, &heard, &QEventLoop::quit);
        heard.exec();
        QObject::disconnect(connection);
        delays.push_back(since.nsecsElapsed());
    }
    std::printf("Tone appearing to a level that holds (player start included): median %.0f ms\n",
                medianMicroseconds(delays) / 1000);
    pulse.stopPlaying();
    return 0;
}
