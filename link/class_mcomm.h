#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Receiver;
class SerialPort;

// The program's public class on the session bus: it owns the bus name
// "MAREND.class_mcomm" (a named profile "MAREND_NAME.class_mcomm", see
// profile.h) and answers GET_PRGM_NAME, CLOSE_COM and OPEN_COM at
// path "/", interface "MAREND.class_mcomm", so that the port switcher can take
// the serial port away from this program and give it back.
//
// Contract:
//  - GET_PRGM_NAME answers "MAREND", whatever the state.
//  - CLOSE_COM closes the main window's serial port if it is open, OPEN_COM
//    opens it if it is closed, with the port number and line settings it
//    already has (those of the last COM_INIT). Both test the port's state
//    first, so a call nested inside the program's own switcher call never
//    opens an open port or closes a closed one. They answer "OK", or "ERROR"
//    when anything fails (the port stays as it was). They touch neither the
//    status bar nor the port's number or settings.
//  - The port comes from the host's function, called once per CLOSE_COM or
//    OPEN_COM; it creates and loads the main window first when there is none
//    yet. A null port, or an error raised while it is fetched, answers "ERROR".
//  - registerOnBus() exports the object and then asks for the name. When
//    another program owns the name already (a second instance) or there is
//    no session bus, it returns false and registrationError() says why; the
//    program goes on without being reachable by the switcher.
class class_mcomm : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "MAREND.class_mcomm")
public:
    // The current profile's bus name.
    static QString busName();
    static const QString ProgramName;

    using PortHost = std::function<SerialPort *()>;
    // The receiver whose connection the switcher closes and opens (the
    // serial port of the built-in receiver, or a Hamlib connection).
    using ReceiverHost = std::function<Receiver *()>;

    explicit class_mcomm(PortHost port, QObject *parent = nullptr);
    // From then on the switcher's calls act on this receiver, not the port.
    void setReceiverHost(ReceiverHost receiver) { m_receiver = std::move(receiver); }
    ~class_mcomm() override;

    bool registerOnBus();
    QString registrationError() const { return m_registrationError; }
    bool isRegistered() const { return m_registered; }

signals:
    // After every CLOSE_COM and OPEN_COM, whatever came of it, so the
    // window can show the port's state.
    void portRequestHandled();

public slots:
    Q_SCRIPTABLE QString GET_PRGM_NAME();
    Q_SCRIPTABLE QString CLOSE_COM();
    Q_SCRIPTABLE QString OPEN_COM();

private:
    QString setPortOpen(bool open);

    PortHost m_port;
    QString m_busName;
    ReceiverHost m_receiver;
    QString m_registrationError;
    bool m_registered = false;
    bool m_objectExported = false;
};
