/*
 * Gives benchmarks a scratch settings directory, a receiver simulator process that reports its
 * device path, and CPU-time and median timing helpers. RawExchange owns one descriptor: open sets
 * the device raw, roundTrip writes a command and waits for one reply byte, and the destructor
 * closes it.
 */
#include "bench/benchsupport.h"

#include "app/filelocations.h"
#include "app/velmcode.h"

#include <QSettings>

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

QString useBenchDirectory(const QString &dir)
{
    // QSettings objects built after this call use dir, including the one in mapBenchPort, so this
    // must run before any settings are read.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    setProgramDirectory(dir);
    return velmFilePath(VelmFile::Settings);
}

void mapBenchPort(int portNumber, const QString &device)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
              QStringLiteral("MAREND"))
        .setValue(QStringLiteral("Ports/COM%1").arg(portNumber), device);
}

std::unique_ptr<QProcess> startSimulator(const QStringList &extraArguments, QString *devicePath)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(MAREND_RECEIVER_SIM),
                   QStringList{QStringLiteral("--log"), QStringLiteral("/dev/null")}
                       + extraArguments);
    if (!process->waitForStarted(5000))
        return nullptr;
    // The simulator's first output line is the device path; each wait gets its own five-second
    // limit.
    while (!process->canReadLine()) {
        if (!process->waitForReadyRead(5000))
            return nullptr;
    }
    *devicePath = QString::fromLocal8Bit(process->readLine()).trimmed();
    return process;
}

void stopSimulator(QProcess &process)
{
    process.terminate();
    // Sends a termination request first and kills only after five seconds without exit.
    if (!process.waitForFinished(5000))
        process.kill();
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double medianMicroseconds(std::vector<qint64> nanoseconds)
{
    if (nanoseconds.empty())
        return 0.0;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const size_t n = nanoseconds.size();
    // Example: {4000, 1000, 3000, 2000} sorts to 1000..4000, so the median is (2000 + 3000) / 2 =
    // 2500 ns, which returns 2.5.
    const double middle = n % 2 ? double(nanoseconds[n / 2])
                                : (double(nanoseconds[n / 2 - 1]) + double(nanoseconds[n / 2])) / 2;
    return middle / 1000.0;
}

RawExchange::~RawExchange()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawExchange::open(const QString &path)
{
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_fd < 0)
        return false;
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0, read blocks until at least one byte arrives, with no timeout.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

bool RawExchange::roundTrip(const QByteArray &command, bool writePerByte)
{
    if (writePerByte) {
        for (char byte : command) {
            if (::write(m_fd, &byte, 1) != 1)
                return false;
        }
    } else if (::write(m_fd, command.constData(), size_t(command.size())) != command.size()) {
        return false;
    }
    char reply = 0;
    // Only a single byte equal to 0x02 counts as success.
    return ::read(m_fd, &reply, 1) == 1 && reply == 0x02;
}
