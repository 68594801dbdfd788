#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

class QSocketNotifier;

// The common part of the bus simulators (switcher-sim, preselector-sim): a
// D-Bus service that owns one well-known name, serves its methods at "/"
// under the interface of the same name, and answers as it is told, from the
// command line and from control lines on stdin. Every call is logged with its
// arguments, one line each, flushed at once, so a test can see exactly what
// the program sent.
//
// For each method it answers a text or a number of a chosen D-Bus type
// (default: the method's own), answers a D-Bus error, keeps the call
// unanswered (the caller's timeout has to end it), or exits in the middle of
// the call like a crashing server. It checks the argument types against the
// contract and refuses other ones with InvalidArgs. Before it answers it can
// call another service (as the port switcher calls back into the program).
//
// The name is owned before "READY" is printed on stdout. When the bus
// connection goes away the simulator ends, as a bus-activated service must.
class ScriptedService : public QDBusVirtualObject
{
    Q_OBJECT
public:
    struct Method
    {
        QString name;
        QString signature;   // argument types the contract gives the method
        QString answer;      // default answer
        QChar type;          // D-Bus type of the answer ('s', 'n', 'i', ...)
    };
    // A shorthand option / control word for one method's answer or its type,
    // e.g. "port" for the switcher's port number.
    struct Alias
    {
        QString word;
        QString method;
        bool type = false;
    };

    ScriptedService(const QString &tool, const QString &busName, const QList<Method> &methods,
                    const QList<Alias> &aliases, const QString &usage);
    ~ScriptedService() override;

    // Parses the command line, owns the name, serves until the bus goes away.
    int run(const QStringList &arguments);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private slots:
    void onBusDisconnected();

private:
    enum class Mode { Answer, Fail, Hang, Crash };
    struct Behaviour
    {
        Method method;
        Mode mode = Mode::Answer;
        QString answer;
        QChar type;
        QString callback;   // "SERVICE.MEMBER" to call before answering
    };

    bool parseArguments(const QStringList &arguments, QString *error);
    // One setting, from an option or a control line; false with a reason when refused.
    bool apply(const QString &verb, const QString &method, const QString &value, QString *error);
    void readControl();
    void control(const QString &line);
    void runCallback(const QString &target);
    void log(const QString &line);

    QString m_tool;
    QString m_busName;
    QString m_usage;
    QStringList m_order;
    QHash<QString, Behaviour> m_methods;
    QList<Alias> m_aliases;
    QList<QDBusMessage> m_held;   // calls kept unanswered
    FILE *m_log = stderr;
    QSocketNotifier *m_stdin = nullptr;
    QByteArray m_partial;
};
