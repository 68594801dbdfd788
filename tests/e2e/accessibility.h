#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

// The accessibility bus beside the test's private session bus, so that a
// test can read what the program's windows show (a label's text is its
// accessible name) where xdotool only sees windows. The program must run
// with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and the same session bus.
class AccessibilityBus
{
public:
    ~AccessibilityBus();

    // Starts the bus launcher on the session bus; false with a reason.
    bool start(const QString &display, QString *error);
    // The accessible names of every object of the application of that
    // name (its windows first, then their children); empty until it is on
    // the bus.
    QStringList names(const QString &application);

private:
    QString nameOf(const QString &service, const QString &path);
    void collect(const QString &service, const QString &path, int depth, QStringList *names);

    QProcess m_launcher;
    QString m_connectionName;
    QString m_service;   // the application's connection, once found
};
