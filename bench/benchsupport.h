#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

// Pieces the benchmarks share: the receiver simulator as a process, the raw
// POSIX exchange over its pseudo-terminal, process CPU time and medians.

// Points the per-user store and the program directory into dir, so that a
// benchmark never touches the operator's own settings; returns the path of
// VELM.INI by the program's own rule (there, since dir is not the install's
// binary directory).
QString useBenchDirectory(const QString &dir);
// Maps port number n to a device in the (redirected) per-user store.
void mapBenchPort(int portNumber, const QString &device);

// One simulator process; its log goes nowhere, so that writing it does not
// weigh on either side of a comparison. Fills devicePath; null on failure.
std::unique_ptr<QProcess> startSimulator(const QStringList &extraArguments, QString *devicePath);
void stopSimulator(QProcess &process);

double processCpuSeconds();
double medianMicroseconds(std::vector<qint64> nanoseconds);

// The raw side: the simulator's device opened and set raw by hand, the six
// bytes written in one write or one write each, and a blocking read of one byte.
class RawExchange
{
public:
    ~RawExchange();
    bool open(const QString &path);
    bool roundTrip(const QByteArray &command, bool writePerByte);

private:
    int m_fd = -1;
};
