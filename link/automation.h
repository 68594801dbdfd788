#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// One automation object on the session bus, the way the program creates
// outside servers by ProgID and calls their methods by name: the ProgID is
// the server's well-known bus name, the object lives at "/" and its
// interface is named like the ProgID.
//
// Contract:
//  - Creating the object checks that the server is there: a name with an
//    owner is used as it is, an unowned name is started through its D-Bus
//    service file. No session bus, nobody owning the name and no service file
//    for it (or a start that fails or outlasts the timeout) raise VbError 429
//    "Cannot create object <ProgID>".
//  - Every call waits at most timeoutMs for its answer. An error answer, no
//    answer in time or a server that goes away during the call raise VbError
//    440 with the bus's error text; a server that is gone before the call
//    raises 429 as at creation.
//  - callText() gives the answer as text (a string as it came, an integer
//    or floating answer in decimal, no answer at all as empty text);
//    callInt16() takes an answer of any D-Bus integer type, a double (rounded,
//    an exact half to even) or a string holding a number, as a 16-bit
//    integer: out of range raises 6 Overflow, anything else 13 Type mismatch.
//  - Wait::Blocking processes no events while it waits. Wait::ServingCalls
//    waits in a local event loop that leaves user input queued, so that a
//    server which calls back into this program before it answers (the port
//    switcher closing the program's port inside COM_DEMAND) is served instead
//    of deadlocking until the timeout.
//
// Calls are raw QDBusMessages with an explicit timeout: QDBusInterface would
// introspect the server synchronously in its constructor, and against a hung
// server that blocks for the bus's default 25 s whatever timeout is set on
// it afterwards.
class AutomationObject
{
public:
    // The bound of every creation and call, in milliseconds: long enough for
    // a loaded server on the same desktop, short enough that a hung one
    // freezes the window only briefly.
    static constexpr int DefaultTimeoutMs = 2000;

    enum class Wait { Blocking, ServingCalls };

    explicit AutomationObject(const QString &progId, int timeoutMs = DefaultTimeoutMs,
                              Wait wait = Wait::Blocking);

    const QString &progId() const { return m_progId; }
    int timeoutMs() const { return m_timeoutMs; }

    QString callText(const QString &method, const QVariantList &arguments = {}) const;
    qint16 callInt16(const QString &method, const QVariantList &arguments = {}) const;

    // The first value of the answer (invalid when the method returns
    // nothing), with a variant answer ('v') unwrapped.
    QVariant call(const QString &method, const QVariantList &arguments = {}) const;

    // The two conversions of an answer, as the calls above apply them.
    static QString answerText(const QVariant &answer);
    static qint16 answerInt16(const QVariant &answer);

private:
    QString m_progId;
    int m_timeoutMs;
    Wait m_wait;
};
