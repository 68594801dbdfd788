/*
 * Runs a private pulseaudio daemon for tests and drives it through command-line tools. start()
 * writes server.pa and client.conf into a fresh temporary directory and exports PULSE_* variables
 * so this process and its children reach only that socket. It then launches the daemon, polls
 * "pactl info" until it answers, and records the remap-source module's index for unloadInput() and
 * loadInput(). play() spawns paplay, or a sox-to-pacat pipe for looping, and keeps each process in
 * m_players until stopPlaying(). Every tool goes through run(), which merges output, kills on
 * timeout and leaves the reason in m_error.
 */
#include "pulseserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <optional>

namespace testsupport {

namespace {

// Both the wait for the daemon to launch and the deadline for it to answer on its socket, in
// milliseconds.
constexpr int StartMs = 30000;

QString sinkArguments()
{
    // With SampleRate 48000 this yields "sink_name=rx rate=48000 channels=1".
    return QStringLiteral("sink_name=rx rate=%1 channels=1").arg(PulseServer::SampleRate);
}

// Qt Multimedia lists no monitor of an output as an input; the monitor
// remapped is a source of its own, as a line input is.
QString inputArguments()
{
    // The same string goes into server.pa at start and, split on spaces, into "pactl load-module"
    // in loadInput(), so both loads build the same source; it holds no quoted values, so the split
    // is exact.
    return QStringLiteral("master=rx.monitor source_name=rxin channels=1");
}

} // namespace

PulseServer::~PulseServer()
{
    // Player processes are killed first, so no child is left running once the object is gone.
    stopPlaying();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // SIGTERM gets 10 s; only then SIGKILL, with another 10 s wait for the exit.
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
}

bool PulseServer::start()
{
    // Each start gets a new directory; assigning destroys the previous QTemporaryDir, which
    // removes its files.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString socket = m_dir->filePath(QStringLiteral("native"));
    QFile config(m_dir->filePath(QStringLiteral("server.pa")));
    QFile client(m_dir->filePath(QStringLiteral("client.conf")));
    // The daemon reads server.pa through -F and clients read client.conf through
    // PULSE_CLIENTCONFIG, so both must be written before anything starts.
    if (!config.open(QIODevice::WriteOnly) || !client.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the server's configuration");
        return false;
    }
    // auth-anonymous=1 lets any client on the socket connect without a cookie file.
    config.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                "load-module module-null-sink %2\n"
                                "load-module module-remap-source %3\n")
                     .arg(socket, sinkArguments(), inputArguments())
                     .toUtf8());
    config.close();
    // autospawn = no stops a client from launching some other daemon when this one does not
    // answer.
    client.write("autospawn = no\n");
    client.close();

    // This process and every child (Qt Multimedia, paplay, pactl) reach
    // this server only.
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(client.fileName()));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(m_dir->path()));

    // systemEnvironment() is read after the qputenv calls, so the daemon inherits the PULSE_*
    // values too. HOME and XDG_RUNTIME_DIR point into the temporary directory so its state files
    // land there, and dropping the D-Bus address keeps it off the session bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -n skips the default configuration so only the -F file loads; --exit-idle-time=-1 keeps it
    // alive with no clients, and --disable-shm makes audio go over the socket.
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
                    QStringLiteral("-F"), config.fileName()});
    // waitForStarted() only means the process launched, not that the socket listens, hence the
    // polling below.
    if (!m_server.waitForStarted(StartMs)) {
        m_error = QStringLiteral("pulseaudio does not start: ") + m_server.errorString();
        return false;
    }
    // Ready once it answers on its socket.
    const QDeadlineTimer deadline(StartMs);
    // Each "pactl info" try may take 5 s; the loop gives up at the 30 s deadline or as soon as the
    // daemon has exited, with qWait(100) letting events run between tries.
    while (!run(QStringLiteral("pactl"), {QStringLiteral("info")}, nullptr, 5000)) {
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("pulseaudio does not answer on its socket");
            return false;
        }
        QTest::qWait(100);
    }
    QString modules;
    // Lines are tab-separated with the module index first, e.g. "5\tmodule-remap-source\t..."
    // yields "5".
    run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules);
    for (const QString &line : modules.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("module-remap-source")))
            m_inputModule = line.section(QLatin1Char('\t'), 0, 0);
    // Clears the text left by failed "pactl info" tries during the wait.
    m_error.clear();
    return true;
}

bool PulseServer::unloadInput()
{
    return run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_inputModule});
}

bool PulseServer::loadInput()
{
    QString out;
    // pactl prints the new module's index; keeping it lets the next unloadInput() remove this
    // instance.
    if (!run(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module"), QStringLiteral("module-remap-source")} + inputArguments().split(QLatin1Char(' ')), &out))
        return false;
    m_inputModule = out.trimmed();
    return true;
}

bool PulseServer::play(const QString &file, bool looped)
{
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (looped) {
        // sox repeats the file and pacat carries it to the sink, with a
        // buffer deep enough that a loaded machine never lets it run dry.
        auto source = std::make_unique<QProcess>();
        // The pipe must be set before either process starts; sox's stdout becomes pacat's stdin.
        source->setStandardOutputProcess(player.get());
        // Raw s16le, one channel, SampleRate matches the files makeSound() writes, so the raw
        // bytes sox emits are read with the right format.
        player->start(QStringLiteral("pacat"), {QStringLiteral("--device=rx"), QStringLiteral("--rate=%1").arg(SampleRate),
                                                QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                                QStringLiteral("--latency-msec=300")});
        // "repeat 100000" replays the file that many times, which outlasts any test.
        source->start(QStringLiteral("sox"), {file, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-"),
                                              QStringLiteral("repeat"), QStringLiteral("100000")});
        if (!source->waitForStarted(StartMs)) {
            m_error = QStringLiteral("sox does not start");
            return false;
        }
        // The source goes in before the player, so stopPlaying() kills the writer before the
        // reader.
        m_players.push_back(std::move(source));
    } else {
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=rx"), file});
    }
    if (!player->waitForStarted(StartMs)) {
        m_error = QStringLiteral("the player does not start");
        return false;
    }
    m_players.push_back(std::move(player));
    return true;
}

void PulseServer::stopPlaying()
{
    for (auto &player : m_players) {
        // SIGKILL rather than SIGTERM: players hold no state worth a clean exit.
        if (player->state() != QProcess::NotRunning) {
            player->kill();
            player->waitForFinished(10000);
        }
    }
    m_players.clear();
}

bool PulseServer::makeSound(const QString &file, const QStringList &soxEffects)
{
    // makeSound("a.wav", {"synth", "1", "sine", "1000"}) runs "sox -n -r 48000 -c 1 -b 16 a.wav
    // synth 1 sine 1000", where -n is sox's null input.
    return run(QStringLiteral("sox"), QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(SampleRate),
                                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), file}
                                          + soxEffects);
}

std::optional<double> PulseServer::soxStat(const QString &file, const QString &name)
{
    QString out;
    // The stats effect prints to stderr; run() merges channels, so out still receives it.
    if (!run(QStringLiteral("sox"), {file, QStringLiteral("-n"), QStringLiteral("stats")}, &out))
        return std::nullopt;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(name)) {
            bool ok = false;
            // "RMS lev dB     -20.00" with name "RMS lev dB" yields the first token after the
            // name, "-20.00", i.e. -20.0.
            const QString value = line.mid(name.size()).trimmed().section(QLatin1Char(' '), 0, 0);
            // Silence reports "-inf"; -1000.0 keeps it a number that compares below any real
            // level.
            if (value == QLatin1String("-inf"))
                return -1000.0;
            const double number = value.toDouble(&ok);
            if (ok)
                return number;
        }
    }
    // Reached when no line starts with name or no value parses.
    return std::nullopt;
}

bool PulseServer::run(const QString &program, const QStringList &arguments, QString *out, int msecs)
{
    QProcess process;
    // Merged channels put the tool's error messages into the text that lands in m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // On timeout the process is killed and reaped before the local QProcess goes out of scope.
    if (!process.waitForFinished(msecs)) {
        process.kill();
        process.waitForFinished();
        m_error = program + QStringLiteral(" did not finish");
        return false;
    }
    const QString output = QString::fromUtf8(process.readAll());
    if (out)
        *out = output;
    // A crash or a non-zero exit counts as failure, yet *out has already been filled for the
    // caller.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = program + QStringLiteral(": ") + output.trimmed();
        return false;
    }
    return true;
}

} // namespace testsupport
