#include "link/serialport.h"

#include "app/usersettings.h"
#include "app/vberror.h"
#include "link/portopenfailure.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/ioctl.h>

namespace {

const QString InvalidPortNumberText = QStringLiteral("Invalid port number");
const QString PortAlreadyOpenText = QStringLiteral("Port already open");
const QString InvalidPropertyValueText = QStringLiteral("Invalid property value");
const QString PortNotOpenText =
    QStringLiteral("Operation valid only when the port is open");
// Linux takes 1.5 stop bits without complaint and programs 1, which would
// talk to the receiver with the wrong framing unnoticed.
const QString OneAndHalfStopText =
    QStringLiteral("1.5 stop bits are not supported on this system");
// QSerialPort reads in the event loop into a buffer without limit by
// default, so a receiver that babbles without pause would grow the program
// without end. The receiver answers single bytes: when this much is unread,
// Qt stops reading and the line's own flow control holds the rest back.
constexpr qint64 ReadBufferBytes = 4096;

bool parseParity(const QString &letter, QSerialPort::Parity *out)
{
    if (letter.size() != 1)
        return false;
    switch (letter.at(0).toLower().unicode()) {
    case 'n': *out = QSerialPort::NoParity; return true;
    case 'e': *out = QSerialPort::EvenParity; return true;
    case 'o': *out = QSerialPort::OddParity; return true;
    case 'm': *out = QSerialPort::MarkParity; return true;
    case 's': *out = QSerialPort::SpaceParity; return true;
    default: return false;
    }
}

bool isPlainNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

bool SerialPort::parseSettings(const QString &text, LineSettings *out)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return false;
    LineSettings result;

    const QString baud = parts.at(0).trimmed();
    bool ok = false;
    const qint32 baudRate = baud.toInt(&ok);
    if (!isPlainNumber(baud) || !ok || baudRate <= 0)
        return false;
    result.baudRate = baudRate;

    if (!parseParity(parts.at(1).trimmed(), &result.parity))
        return false;

    const QString data = parts.at(2).trimmed();
    if (data == u"5")
        result.dataBits = QSerialPort::Data5;
    else if (data == u"6")
        result.dataBits = QSerialPort::Data6;
    else if (data == u"7")
        result.dataBits = QSerialPort::Data7;
    else if (data == u"8")
        result.dataBits = QSerialPort::Data8;
    else
        return false;

    const QString stop = parts.at(3).trimmed();
    if (stop == u"1")
        result.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        result.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        result.stopBits = QSerialPort::TwoStop;
    else
        return false;

    if (out)
        *out = result;
    return true;
}

QString SerialPort::devicePath(int portNumber)
{
    const QString path = GetSetting(QStringLiteral("MAREND"), QStringLiteral("Ports"),
                                    QStringLiteral("COM%1").arg(portNumber), QString());
    if (!path.trimmed().isEmpty())
        return path.trimmed();
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

SerialPort::SerialPort(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(this))
{
    m_port->setReadBufferSize(ReadBufferBytes);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort()
{
    disconnect(m_port, nullptr, this, nullptr);
    if (m_port->isOpen())
        m_port->close();
}

void SerialPort::setCommPort(qint16 number)
{
    if (number < 1)
        throw VbError(VbError::InvalidPortNumber, InvalidPortNumberText);
    if (m_port->isOpen())
        throw VbError(VbError::PortAlreadyOpen, PortAlreadyOpenText);
    m_commPort = number;
}

void SerialPort::setSettings(const QString &text)
{
    LineSettings line;
    if (!parseSettings(text, &line))
        throw VbError(VbError::InvalidPropertyValue, InvalidPropertyValueText);
    if (m_port->isOpen())
        applyLineSettings(line);
    m_settings = text;
}

void SerialPort::applyLineSettings(const LineSettings &line)
{
    if (line.stopBits == QSerialPort::OneAndHalfStop)
        throw VbError(VbError::CannotSetCommState, OneAndHalfStopText);
    // On an open port each setter programs the device at once.
    const bool applied = m_port->setBaudRate(line.baudRate) && m_port->setParity(line.parity)
                         && m_port->setDataBits(line.dataBits)
                         && m_port->setStopBits(line.stopBits);
    if (!applied) {
        const QString message = m_port->errorString();
        m_port->clearError();
        throw VbError(VbError::CannotSetCommState, message);
    }
}

bool SerialPort::portOpen() const
{
    return m_port->isOpen();
}

void SerialPort::setPortOpen(bool open)
{
    if (!open) {
        if (m_port->isOpen())
            m_port->close();
        m_port->clearError();
        return;
    }
    if (m_port->isOpen())
        throw VbError(VbError::PortAlreadyOpen, PortAlreadyOpenText);

    LineSettings line;
    if (!parseSettings(m_settings, &line))
        throw VbError(VbError::InvalidPropertyValue, InvalidPropertyValueText);

    m_devicePath = devicePath(m_commPort);
    m_port->setPortName(m_devicePath);
    // On a closed port these setters only store the values; open() programs
    // them. (Once open, a pseudo-terminal refuses parity and data-bit changes,
    // so the settings go in here, not after the open.)
    m_port->setBaudRate(line.baudRate);
    m_port->setParity(line.parity);
    m_port->setDataBits(line.dataBits);
    m_port->setStopBits(line.stopBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port->error();
        const QString message = m_port->errorString();
        m_port->clearError();
        // Qt reports a baud rate the driver refuses and a device that is no
        // terminal at all (ENOTTY) as the same kind of error.
        if (error == QSerialPort::UnsupportedOperationError
            && message != QString::fromLocal8Bit(std::strerror(ENOTTY)))
            failOpen(VbError(VbError::CannotSetCommState, message),
                     QStringLiteral("cannot open %1: %2").arg(m_devicePath, message));
        failOpen(VbError(VbError::DeviceNotAvailable, QStringLiteral("%1: %2").arg(m_devicePath, message)),
                 portopen::text(portopen::diagnose(m_devicePath, message)));
    }
    if (line.stopBits == QSerialPort::OneAndHalfStop) {
        m_port->close();
        m_port->clearError();
        failOpen(VbError(VbError::CannotSetCommState, OneAndHalfStopText),
                 QStringLiteral("cannot open %1: %2").arg(m_devicePath, OneAndHalfStopText));
    }
    applyDtr();
    emit opened();
}

void SerialPort::failOpen(const VbError &error, const QString &reason)
{
    emit openFailed(reason);
    throw error;
}

void SerialPort::setDTREnable(bool enable)
{
    m_dtrEnable = enable;
    if (m_port->isOpen())
        applyDtr();
}

void SerialPort::applyDtr()
{
    // A pseudo-terminal or an adapter without modem lines refuses the ioctl;
    // the data still flow, so the refusal is not an error of the port.
    if (!m_port->setDataTerminalReady(m_dtrEnable))
        m_port->clearError();
}

void SerialPort::requireOpen() const
{
    if (!m_port->isOpen())
        throw VbError(VbError::PortNotOpen, PortNotOpenText);
}

void SerialPort::output(const QByteArray &bytes)
{
    for (char byte : bytes) {
        requireOpen();
        // QSerialPort gathers consecutive write() calls into one system
        // write; the receiver's commands go out one byte per write, so every
        // byte is flushed on its own. write() only appends to Qt's buffer:
        // flush() is where the device can fail.
        m_port->write(&byte, 1);
        if (!m_port->flush()) {
            const QString message = m_port->errorString();
            if (m_port->isOpen())
                m_port->clearError();
            throw VbError(VbError::DeviceNotAvailable,
                          QStringLiteral("%1: %2").arg(m_devicePath, message));
        }
    }
}

void SerialPort::fetchWaiting()
{
    // Bytes still in the kernel reach QSerialPort's buffer only from its
    // event loop notifier or a wait; the program reads without an event loop.
    int waiting = 0;
    if (::ioctl(m_port->handle(), FIONREAD, &waiting) == 0 && waiting > 0)
        m_port->waitForReadyRead(0);
}

QByteArray SerialPort::input()
{
    requireOpen();
    fetchWaiting();
    return m_port->isOpen() ? m_port->readAll() : QByteArray();
}

int SerialPort::inBufferCount()
{
    requireOpen();
    fetchWaiting();
    return m_port->isOpen() ? int(m_port->bytesAvailable()) : 0;
}

bool SerialPort::waitForInput(int msecs)
{
    if (!m_port->isOpen())
        return false;
    // waitForReadyRead() wakes only for bytes that arrive during the wait;
    // bytes already waiting must be taken first or they look like silence.
    if (inBufferCount() > 0)
        return true;

    const QDeadlineTimer deadline(qMax(msecs, 0), Qt::PreciseTimer);
    while (m_port->isOpen()) {
        if (m_port->waitForReadyRead(int(deadline.remainingTime())))
            return true;
        if (!m_port->isOpen() || deadline.hasExpired())
            return false;
        if (m_port->error() != QSerialPort::TimeoutError) {
            // The wait failed for another reason than time: waiting again
            // would fail at once, again and again.
            closeAfterFailure();
            return false;
        }
        m_port->clearError();
    }
    return false;
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
        // An open QSerialPort on a dead device keeps reporting ready in the
        // event loop and spins at full CPU: close it at once.
        if (m_port->isOpen())
            closeAfterFailure();
        break;
    default:
        break;
    }
}

void SerialPort::closeAfterFailure()
{
    const QString message = m_port->errorString();
    m_port->close();
    emit deviceLost(message);
}
