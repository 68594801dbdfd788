// Fuzz target for the line-settings text ("2400,n,8,1") of the serial port:
// SerialPort::parseSettings on any text. Checked: nothing crashes or trips
// the sanitizers, and an accepted text has a positive baud rate and reads
// the same again once written in the canonical form.

#include "link/serialport.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "fuzz_linesettings: %s [%s]\n", what, text.toUtf8().constData());
    std::abort();
}

QString canonical(const SerialPort::LineSettings &line)
{
    const char parity = line.parity == QSerialPort::NoParity     ? 'n'
                        : line.parity == QSerialPort::EvenParity ? 'e'
                        : line.parity == QSerialPort::OddParity  ? 'o'
                        : line.parity == QSerialPort::MarkParity ? 'm'
                                                                 : 's';
    const char *stop = line.stopBits == QSerialPort::OneStop          ? "1"
                       : line.stopBits == QSerialPort::OneAndHalfStop ? "1.5"
                                                                      : "2";
    return QStringLiteral("%1,%2,%3,%4")
        .arg(line.baudRate)
        .arg(QChar::fromLatin1(parity))
        .arg(int(line.dataBits))
        .arg(QString::fromLatin1(stop));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    SerialPort::LineSettings line;
    if (!SerialPort::parseSettings(text, &line))
        return 0;
    if (line.baudRate <= 0)
        fail("accepted a baud rate below 1", text);
    SerialPort::LineSettings again;
    if (!SerialPort::parseSettings(canonical(line), &again))
        fail("canonical form of an accepted text refused", text);
    if (again.baudRate != line.baudRate || again.parity != line.parity
        || again.dataBits != line.dataBits || again.stopBits != line.stopBits)
        fail("canonical form reads differently", text);
    return 0;
}
