// Records the given input into the given folder until killed; prints the
// file's path, then a line for every second recorded.

#include "audio/audioinput.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    audio::AudioInput input;
    int windows = 0;
    bool recording = false;
    QObject::connect(&input, &audio::AudioInput::recordingStarted, [&](const QString &path) {
        std::printf("%s\n", qPrintable(path));
        std::fflush(stdout);
        recording = true;
    });
    QObject::connect(&input, &audio::AudioInput::levelMeasured, [&](double) {
        if (recording && ++windows % 10 == 0) {
            std::printf("%d\n", windows / 10);
            std::fflush(stdout);
        }
    });
    input.open(QByteArray(argv[1]));
    audio::RecordingPlan plan;
    plan.folder = QString::fromLocal8Bit(argv[2]);
    plan.subject.kHz = 6070;
    input.startRecording(plan);
    return app.exec();
}
