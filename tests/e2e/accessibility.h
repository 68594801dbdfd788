#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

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
    // The object path of the application's first object whose name is one
    // of names, or empty; and the name of the object at such a path. A
    // walk of the tree takes a while, one name does not.
    QString pathOf(const QString &application, const QStringList &names);
    QString nameAt(const QString &path);
    // The whole text of the editable object at such a path (a line
    // edit's contents), or empty.
    QString textAt(const QString &path);

private:
    bool findApplication(const QString &application);
    QString nameOf(const QString &service, const QString &path);
    // Walks the tree depth first; stops early when visit returns true.
    bool walk(const QString &service, const QString &path, int depth,
              const std::function<bool(const QString &path, const QString &name)> &visit);

    QProcess m_launcher;
    QString m_connectionName;
    QString m_service;   // the application's connection, once found
};
