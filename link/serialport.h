#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class VbError;

// The program's serial port (the main window's MSComm1): exactly the
// properties the program uses, on top of QSerialPort.
//
// Errors raise VbError with fixed numbers (see app/vberror.h and README):
//  - setCommPort(n) with n < 1: 8002 "Invalid port number";
//  - setCommPort while open, or opening an open port: 8005 "Port already open";
//  - setSettings with a text that does not parse: 380 "Invalid property value";
//  - open of a device that cannot be opened (missing, no permission, locked
//    by another process): 8010, message from the system;
//  - settings the device cannot take (1.5 stop bits on Linux, a baud rate
//    the driver refuses), at open or on an open port: 8015;
//  - output or input on a closed port: 8018 "Operation valid only when the port is open";
//  - a write that the device refuses: 8010, message from the system.
// DTR or modem-line calls that a device does not support (a pseudo-terminal)
// never fail the open. A device error while open (hang-up, unplug) closes
// the port, since an open QSerialPort on a dead device spins the event loop.
// At most 4 KiB of unread input is kept; a device that sends more is held
// back by the line until the program reads.
class SerialPort : public QObject
{
    Q_OBJECT
public:
    struct LineSettings {
        qint32 baudRate = 2400;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    // "2400,n,8,1": baud, parity letter n/e/o/m/s, data bits 5..8, stop bits
    // 1, 1.5 or 2; blanks around parts allowed, letters in either case.
    static bool parseSettings(const QString &text, LineSettings *out);

    // Port number n maps to the per-user store's "Ports/COM<n>" when present,
    // otherwise /dev/ttyS<n-1>.
    static QString devicePath(int portNumber);

    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    qint16 commPort() const { return m_commPort; }
    void setCommPort(qint16 number);

    QString settings() const { return m_settings; }
    void setSettings(const QString &text);

    bool portOpen() const;
    void setPortOpen(bool open);

    bool dtrEnable() const { return m_dtrEnable; }
    void setDTREnable(bool enable);
    void setInputLen(qint16 length) { m_inputLen = length; }
    void setRThreshold(qint16 threshold) { m_rThreshold = threshold; }
    void setSThreshold(qint16 threshold) { m_sThreshold = threshold; }
    void setParityReplace(const QString &text) { m_parityReplace = text; }

    // Sends the bytes one system write each, in order.
    void output(const QByteArray &bytes);
    // Everything received and waiting; empties the receive buffer.
    QByteArray input();
    // Number of received bytes waiting.
    int inBufferCount();
    // Blocks (no event processing, no spinning) until a byte is waiting or
    // msecs have passed; true when a byte is waiting. Bytes that were already
    // waiting count at once. A closed port returns false at once; a device
    // failure during the wait closes the port and ends the wait.
    bool waitForInput(int msecs);

signals:
    // The port was closed because the device failed.
    void deviceLost(const QString &message);
    // An open failed: why, in words an operator can act on ("cannot open
    // /dev/ttyUSB0: permission denied; add your user to ...", see
    // portopenfailure.h). Emitted once per failed open, before it raises.
    void openFailed(const QString &reason);
    // The port opened.
    void opened();

private:
    void onError(QSerialPort::SerialPortError error);
    void applyLineSettings(const LineSettings &line);
    void requireOpen() const;
    void applyDtr();
    void fetchWaiting();
    void closeAfterFailure();
    [[noreturn]] void failOpen(const VbError &error, const QString &reason);

    QSerialPort *m_port;
    QString m_devicePath;             // device of the last open, for messages
    qint16 m_commPort = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    bool m_dtrEnable = false;
    qint16 m_inputLen = 0;
    qint16 m_rThreshold = 0;
    qint16 m_sThreshold = 0;
    QString m_parityReplace = QStringLiteral("?");
};
