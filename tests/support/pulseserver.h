#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testsupport {

// A PulseAudio server of the test's own: started in a temporary runtime
// directory with a configuration of its own (a Unix socket there, no
// network, no D-Bus), with a null sink "rx" whose monitor, remapped as the
// source "rxin", is the audio input the tests listen to. start() points this process and its
// children at it (PULSE_SERVER), so it must run before Qt Multimedia first
// connects. Sound is played into the sink with paplay; files are made and
// measured with sox. The server is stopped when the object goes.
class PulseServer
{
public:
    static constexpr int SampleRate = 48000;

    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    bool start();
    QString error() const { return m_error; }
    QByteArray inputId() const { return QByteArrayLiteral("rxin"); }

    // The input goes away (as a USB interface pulled out) and comes back.
    bool unloadInput();
    bool loadInput();

    // Plays a file into the sink until it ends or stop() (looped: for ever).
    bool play(const QString &file, bool looped = false);
    void stopPlaying();

    // A file made by sox: its arguments after "-n -r 48000 -c 1 -b 16 FILE".
    bool makeSound(const QString &file, const QStringList &soxEffects);
    // sox's own measurement of a file: a value of "sox FILE -n stats" by its
    // name ("RMS lev dB", "Length s"), or of "soxi" for "-D".
    std::optional<double> soxStat(const QString &file, const QString &name);
    QString dir() const { return m_dir ? m_dir->path() : QString(); }

    // Runs a tool with the server's environment; its output in *out.
    bool run(const QString &program, const QStringList &arguments, QString *out = nullptr,
             int msecs = 30000);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_players;
    QString m_error;
    QString m_inputModule;
};

} // namespace testsupport
