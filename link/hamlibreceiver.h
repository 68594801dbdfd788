#pragma once

#include "link/receiver.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PortSwitcher;
class QThread;
struct VelmCode;

namespace hamlib {
class RigSession;
}

// A receiver that Hamlib drives (any model but the built-in one). Hamlib's
// calls block, so they run on a thread of this receiver, one at a time and
// in the order they were asked for. The window's calls that need an answer
// (the frequency command, the link start, mode and level reads) wait for it
// in an event loop that repaints and serves timers and the bus but holds
// back operator input, at most COM_TIMEOUT for a command; nothing spins.
// Following runs without waiting: each RIG_POLL_MS a read is queued when
// none is outstanding, and its answer comes back as a signal. Each read
// asks for the frequency and the level, the mode only when it can have
// changed; an optional read the radio refuses is remembered and not asked
// again on that connection.
class HamlibReceiver : public Receiver
{
    Q_OBJECT
public:
    HamlibReceiver(int model, VelmCode &values, QObject *parent = nullptr);
    ~HamlibReceiver() override;

    int model() const { return m_model; }
    void setSwitcher(PortSwitcher *switcher) { m_switcher = switcher; }
    // Where refusals that need the operator's attention go (a message box).
    void setMessageSink(std::function<void(const QString &)> sink) { m_message = std::move(sink); }

    void COM_INIT() override;
    qint16 SENDFRQ(const QString &frq) override;
    bool portOpen() const override;
    void setPortOpen(bool open) override;
    bool takesFrequency(qint32 tuningValue) const override;
    bool canReset() const override { return m_canReset; }
    void reset() override;
    bool reportsLevel() const override { return m_reportsLevel; }
    bool hasMode() const override { return m_hasMode; }
    QStringList modes() const override { return m_modes; }
    std::optional<QString> mode() override;
    bool setMode(const QString &name) override;
    std::optional<int> strength() override;
    void setFollowing(bool allowed) override;
    std::optional<QString> lastMode() const override { return m_lastMode; }
    std::optional<int> lastStrength() const override { return m_lastStrength; }

    // RIG_POLL_MS; 0 (no following) still reads a held scan's level twice a second.
    double pollIntervalSeconds() const override { return m_pollMs > 0 ? m_pollMs / 1000.0 : 0.5; }

private:
    struct Opened;
    template <typename T>
    std::optional<T> call(std::function<T(hamlib::RigSession &)> job, int waitMs);
    void post(std::function<void(hamlib::RigSession &)> job);
    void applyOpened(const Opened &opened);
    void startFollowing();
    void poll();
    int waitMs() const;

    const int m_model;
    VelmCode &m_values;
    PortSwitcher *m_switcher = nullptr;
    std::function<void(const QString &)> m_message;
    QThread *m_thread;
    QObject *m_worker;
    std::shared_ptr<hamlib::RigSession> m_session;
    QTimer m_pollTimer;

    // What the open connection offers, learnt at each open.
    QList<QPair<double, double>> m_ranges;   // receive ranges in Hz; empty: any
    bool m_canReset = false;
    bool m_reportsLevel = false;
    bool m_hasMode = false;
    QStringList m_modes;

    bool m_wanted = false;        // the link was started and not handed back
    bool m_following = true;      // the window allows reads between commands
    bool m_pollOutstanding = false;
    int m_busy = 0;               // calls the window waits for
    quint64 m_generation = 0;     // counts commands; older reads are dropped
    qint16 m_pollState = OffLine;
    std::optional<QString> m_lastMode;
    std::optional<int> m_lastStrength;
    int m_pollMs = 500;
    // Optional reads the radio refused on this connection; not asked again
    // until it opens anew. Set on the worker as soon as a read is refused,
    // so that a read already queued behind it is not sent either.
    std::atomic<bool> m_levelRefused{false};
    std::atomic<bool> m_modeRefused{false};
    bool m_modeDue = true;        // the mode may have changed since it was read
    int m_pollsSinceMode = 0;
    std::optional<qint64> m_followedHz;   // the frequency the last read found
};
