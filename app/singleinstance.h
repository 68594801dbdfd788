#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per profile. The copy that starts first takes a lock
// file and listens on a local socket, both in the user's runtime directory
// and named after the profile's files (its VELM.INI and per-user settings),
// so that copies with other files never meet. A later start finds the lock
// held by a live process, asks that copy through the socket to bring its
// window to the front, and ends. A lock whose process has gone (a crash) is
// taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        First,     // this copy holds the profile; raiseRequested() may come
        Running,   // another live copy holds it: ask it with raiseRunning()
        Failed,    // neither could be decided (error() says why)
    };

    // identity: what makes two copies the same (the profile's file paths).
    explicit SingleInstance(const QString &identity, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // The running copy's PID, after Running.
    qint64 runningPid() const { return m_runningPid; }
    // Asks the running copy to bring its window to the front; true once it
    // answered, within timeoutMs.
    bool raiseRunning(int timeoutMs);
    QString error() const { return m_error; }

    // The paths used, for tests and messages.
    QString lockPath() const { return m_base + QStringLiteral(".lock"); }
    QString socketPath() const { return m_base + QStringLiteral(".socket"); }

signals:
    // Another start of this profile asks for the window.
    void raiseRequested();

private:
    void answer();

    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    qint64 m_runningPid = 0;
    QString m_error;
};
