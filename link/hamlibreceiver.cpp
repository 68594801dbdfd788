#include "link/hamlibreceiver.h"

#include "app/inifile.h"
#include "app/numbers.h"
#include "app/vberror.h"
#include "app/velmcode.h"
#include "link/connectionsettings.h"
#include "link/hamlibdebug.h"
#include "link/hamlibrules.h"
#include "link/receiverlink.h"
#include "link/serialport.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <hamlib/rig.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>

namespace hamlib {

// Hamlib's calls keep the name of the C library's numeric locale, set "C"
// for their own number texts and put the kept name back; but the C library
// frees that name when the locale changes, so Hamlib reads freed memory
// unless the locale is "C" already. So it is "C" in a program that drives a
// Hamlib receiver, set once before the first call. (Numbers on screen and in
// files come from QLocale and the program's own rules, never from the C
// library's locale.)
void useCNumericLocale()
{
    const char *name = std::setlocale(LC_NUMERIC, nullptr);
    if (!name || std::strcmp(name, "C") != 0)
        std::setlocale(LC_NUMERIC, "C");
}

// The Hamlib connection of one receiver. Lives on the receiver's thread:
// everything but isOpen() is called there only.
class RigSession
{
public:
    struct Config
    {
        QString path;
        int timeoutMs = 5000;
        bool serial = false;
        SerialPort::LineSettings line;
    };

    explicit RigSession(int model) : m_model(model) {}
    ~RigSession() { discard(); }

    void configure(const Config &config)
    {
        discard();
        m_config = config;
    }

    // 0 or a negated Hamlib error.
    int open()
    {
        if (m_open)
            return RIG_OK;
        if (!m_rig) {
            useCNumericLocale();
            m_rig = rig_init(rig_model_t(m_model));
            if (!m_rig)
                return -RIG_ECONF;
            set("rig_pathname", m_config.path.toLocal8Bit());
            set("timeout", QByteArray::number(qMax(1, m_config.timeoutMs)));
            set("retry", "0");
            if (m_config.serial) {
                set("serial_speed", QByteArray::number(m_config.line.baudRate));
                set("data_bits", QByteArray::number(int(m_config.line.dataBits)));
                set("stop_bits", m_config.line.stopBits == QSerialPort::TwoStop ? "2" : "1");
                set("serial_parity", parityName(m_config.line.parity));
                set("serial_handshake", "None");
            }
        }
        const int code = rig_open(m_rig);
        if (code != RIG_OK)
            return code;
        // Every read goes to the receiver: a cached frequency would hide a
        // turn of its knob.
        rig_set_cache_timeout_ms(m_rig, HAMLIB_CACHE_ALL, 0);
        m_open = true;
        return RIG_OK;
    }

    void close()
    {
        if (m_rig && m_open)
            rig_close(m_rig);
        m_open = false;
    }

    bool isOpen() const { return m_open; }
    RIG *rig() const { return m_rig; }
    const Config &config() const { return m_config; }

    // Runs a call on an open connection (opening it first when it was
    // closed after a failure); a result that leaves the link off line
    // closes it, so the next call opens it afresh (a device that vanished
    // and came back, a server that was restarted).
    template <typename Call>
    int run(Call call)
    {
        int code = open();
        if (code == RIG_OK)
            code = call(m_rig);
        if (linkStateOf(code) == 2)
            close();
        return code;
    }

private:
    void set(const char *name, const QByteArray &value)
    {
        const token_t token = rig_token_lookup(m_rig, name);
        if (token != RIG_CONF_END)
            rig_set_conf(m_rig, token, value.constData());
    }

    static const char *parityName(QSerialPort::Parity parity)
    {
        switch (parity) {
        case QSerialPort::EvenParity: return "Even";
        case QSerialPort::OddParity: return "Odd";
        case QSerialPort::MarkParity: return "Mark";
        case QSerialPort::SpaceParity: return "Space";
        default: return "None";
        }
    }

    void discard()
    {
        close();
        if (m_rig)
            rig_cleanup(m_rig);
        m_rig = nullptr;
    }

    const int m_model;
    Config m_config;
    RIG *m_rig = nullptr;
    std::atomic<bool> m_open{false};
};

} // namespace hamlib

using hamlib::RigSession;

namespace {

const QString Section = QStringLiteral("MAREND");
constexpr int DefaultPollMs = 500;
// Reads between two mode reads when nothing says the mode changed: a
// change on the radio's own panel shows within that many poll periods.
constexpr int ModeRefreshPolls = 10;

// Whether an optional read (level, mode) counts as refused by the radio:
// an answer that is no yes, success with an error met inside Hamlib's call,
// or silence right after the radio answered the frequency read
// (answeredJustNow). A lost connection is no refusal: it is opened anew
// and asked again.
bool refusal(int code, const hamlib::ErrorWatch &watch, bool answeredJustNow = false)
{
    if (code == RIG_OK)
        return watch.sawError();
    if (hamlib::needsReopen(code))
        return false;
    return answeredJustNow || hamlib::linkStateOf(code) == 1;
}

QString errorText(int code)
{
    const char *text = rigerror(code);
    const QString message = QString::fromLocal8Bit(text ? text : "").section(u'\n', 0, 0).trimmed();
    return message.isEmpty() ? QStringLiteral("Hamlib error %1").arg(code) : message;
}

} // namespace

struct HamlibReceiver::Opened
{
    int code = -RIG_EINTERNAL;
    QList<QPair<double, double>> ranges;
    bool canReset = false;
    bool reportsLevel = false;
    bool hasMode = false;
    QStringList modes;
};

HamlibReceiver::HamlibReceiver(int model, VelmCode &values, QObject *parent)
    : Receiver(parent),
      m_model(model),
      m_values(values),
      m_thread(new QThread(this)),
      m_worker(new QObject),
      m_session(std::make_shared<RigSession>(model))
{
    m_thread->setObjectName(QStringLiteral("hamlib"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    m_pollTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &HamlibReceiver::poll);
}

HamlibReceiver::~HamlibReceiver()
{
    m_pollTimer.stop();
    // The connection is closed on its own thread, after whatever call is
    // under way there.
    std::shared_ptr<RigSession> session = std::move(m_session);
    QMetaObject::invokeMethod(m_worker, [session]() mutable { session.reset(); }, Qt::QueuedConnection);
    session.reset();
    m_thread->quit();
    m_thread->wait();
}

int HamlibReceiver::waitMs() const
{
    const double seconds = std::isnan(m_values.COM_TIMEOUT) ? 0.0 : double(m_values.COM_TIMEOUT);
    return int(qBound(0.0, std::ceil(seconds * 1000.0), 24.0 * 3600 * 1000));
}

template <typename T>
std::optional<T> HamlibReceiver::call(std::function<T(RigSession &)> job, int waitMs)
{
    struct Shared
    {
        bool done = false;
        T result{};
        QEventLoop *loop = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    QPointer<HamlibReceiver> self(this);
    std::shared_ptr<RigSession> session = m_session;
    QMetaObject::invokeMethod(
        m_worker,
        [this, shared, session, job] {
            T result = job(*session);
            // Back on the window's thread; dropped when the receiver is gone.
            QMetaObject::invokeMethod(
                this,
                [shared, result] {
                    shared->result = result;
                    shared->done = true;
                    if (shared->loop)
                        shared->loop->quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);

    ++m_busy;
    if (waitMs > 0) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        shared->loop = &loop;
        deadline.start(waitMs);
        if (!shared->done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        shared->loop = nullptr;
    }
    if (self)
        --m_busy;
    if (!shared->done)
        return std::nullopt;
    return shared->result;
}

void HamlibReceiver::post(std::function<void(RigSession &)> job)
{
    std::shared_ptr<RigSession> session = m_session;
    QMetaObject::invokeMethod(m_worker, [session, job] { job(*session); }, Qt::QueuedConnection);
}

void HamlibReceiver::COM_INIT()
{
    m_pollTimer.stop();
    m_wanted = false;
    ++m_generation;
    QString failurePath;
    try {
        const QString &ini = m_values.INI_FILE;
        const QString timeout = INI_READ(Section, QStringLiteral("TIMEOUT"), QStringLiteral("5000"), ini);
        m_values.COM_TIMEOUT = float(num::val(timeout) / 1000);
        bool pollOk = false;
        const int poll = INI_READ(Section, QStringLiteral("RIG_POLL_MS"), QString::number(DefaultPollMs), ini)
                             .trimmed().toInt(&pollOk);
        m_pollMs = pollOk && poll >= 0 ? poll : DefaultPollMs;
        bool debugOk = false;
        const int debug = INI_READ(Section, QStringLiteral("RIG_DEBUG"), QStringLiteral("0"), ini).trimmed().toInt(&debugOk);
        hamlib::setDebugLevel(debugOk ? debug : 0);

        RigSession::Config config;
        config.timeoutMs = waitMs();
        const bool network = hamlib::isNetworkModel(m_model);
        const struct rig_caps *caps = rig_get_caps(rig_model_t(m_model));
        if (!caps)
            throw VbError(VbError::InvalidPropertyValue,
                          QStringLiteral("Hamlib has no receiver model %1").arg(m_model));
        config.serial = caps->port_type == RIG_PORT_SERIAL;
        if (config.serial) {
            const QString settings = INI_READ(Section, QStringLiteral("SETTINGS"), QStringLiteral("2400,n,8,1"), ini);
            if (!SerialPort::parseSettings(settings, &config.line))
                throw VbError(VbError::InvalidPropertyValue, QStringLiteral("Invalid property value"));
            if (config.line.stopBits == QSerialPort::OneAndHalfStop)
                throw VbError(VbError::CannotSetCommState, QStringLiteral("1.5 stop bits are not supported"));
        }

        config.path = hamlib::storedRigPath();
        failurePath = config.path;
        const comm::ConnectionKind kind = comm::connectionKindOrRaise(comm::storedConnectionKindText());
        if (kind == comm::ConnectionKind::PortSwitcher) {
            if (!m_switcher)
                throw VbError(VbError::CannotCreateObject, QStringLiteral("Cannot create object MCOMM.Class_mcomm"));
            const qint16 shared = m_switcher->MCOMM_GET_PORT();
            if (shared <= 0)
                return;
            if (config.path.isEmpty())
                config.path = SerialPort::devicePath(shared);
            failurePath = config.path;
            call<int>([](RigSession &s) { s.close(); return 0; }, waitMs());
            if (m_switcher->MCOMM_DEMAND() != QLatin1String("OK"))
                return;
        } else if (config.path.isEmpty() && !network) {
            config.path = SerialPort::devicePath(comm::portNumber(comm::storedPortText()));
            failurePath = config.path;
        }

        if (network
            && hamlib::pointsAtOwnPort(config.path, INI_READ(Section, QStringLiteral("RIGCTL_PORT"), QString(), ini),
                                       INI_READ(Section, QStringLiteral("RIGCTL_ADDRESS"), QString(), ini))) {
            const QString shownPath = config.path.isEmpty() ? QStringLiteral("localhost:4532") : config.path;
            if (m_message)
                m_message(QStringLiteral("The receiver path RIG_PATH \"%1\" (options, Communication) reaches this "
                                         "program's own network control port RIGCTL_PORT %2 (VELM.INI): the "
                                         "program would tune itself in a loop. The receiver is not opened; "
                                         "change one of the two settings.")
                              .arg(shownPath, INI_READ(Section, QStringLiteral("RIGCTL_PORT"), QString(), ini).trimmed()));
            throw VbError(VbError::InvalidPropertyValue,
                          QStringLiteral("RIG_PATH is this program's own RIGCTL_PORT"));
        }

        const int model = m_model;
        const std::optional<Opened> opened = call<Opened>(
            [config, model](RigSession &s) {
                s.configure(config);
                Opened result;
                result.code = s.open();
                if (result.code != RIG_OK)
                    return result;
                RIG *rig = s.rig();
                for (int i = 0; i < HAMLIB_FRQRANGESIZ && !RIG_IS_FRNG_END(rig->state.rx_range_list[i]); ++i)
                    result.ranges.append({rig->state.rx_range_list[i].startf, rig->state.rx_range_list[i].endf});
                result.canReset = rig->caps->reset != nullptr;
                result.reportsLevel = rig_has_get_level(rig, RIG_LEVEL_STRENGTH) != 0;
                result.hasMode = rig->caps->set_mode != nullptr && rig->caps->get_mode != nullptr;
                rmode_t modes = rig->state.mode_list;
                for (int i = 0; i < HAMLIB_FRQRANGESIZ && !RIG_IS_FRNG_END(rig->state.rx_range_list[i]); ++i)
                    modes |= rig->state.rx_range_list[i].modes;
                result.modes = hamlib::modeNames(quint64(modes));
                Q_UNUSED(model);
                return result;
            },
            qMax(waitMs(), 1000) * 3);
        m_wanted = true;
        if (!opened)
            throw VbError(VbError::DeviceNotAvailable, QStringLiteral("No answer from %1").arg(config.path));
        if (opened->code != RIG_OK)
            throw VbError(VbError::DeviceNotAvailable, errorText(opened->code));
        applyOpened(*opened);
        startFollowing();
    } catch (const VbError &error) {
        showStatus(QString::number(error.number()) + QStringLiteral("   ") + error.description()
                   + QStringLiteral(" RIG_PATH=") + failurePath
                   + QStringLiteral("     Fehler bei der Initialisierung "));
        // A device that is missing now may come back: the link was started,
        // so following keeps trying to open it.
        if (m_wanted)
            startFollowing();
    }
}

void HamlibReceiver::applyOpened(const Opened &opened)
{
    m_ranges = opened.ranges;
    m_canReset = opened.canReset;
    m_reportsLevel = opened.reportsLevel;
    m_hasMode = opened.hasMode;
    m_modes = opened.modes;
    // A new connection may be a different radio: ask everything once more.
    m_levelRefused = false;
    m_modeRefused = false;
    m_modeDue = true;
    m_followedHz.reset();
}

void HamlibReceiver::startFollowing()
{
    m_pollState = OnLine;
    if (m_pollMs > 0)
        m_pollTimer.start(m_pollMs);
    else
        m_pollTimer.stop();
}

qint16 HamlibReceiver::SENDFRQ(const QString &frq)
{
    ++m_generation;
    qint16 state = OnLineError;
    bool ok = false;
    const qint64 hz = frq.toLongLong(&ok) * 10;
    if (ok && takesFrequency(qint32(hz / 10))) {
        const std::optional<int> code = call<int>(
            [hz](RigSession &s) {
                return s.run([hz](RIG *rig) { return rig_set_freq(rig, RIG_VFO_CURR, freq_t(hz)); });
            },
            waitMs());
        state = code ? hamlib::linkStateOf(*code) : qint16(OffLine);
    }
    ++m_generation;
    // Some radios keep a mode per band: a new frequency may bring another.
    if (state == OnLine)
        m_modeDue = true;
    m_pollState = state == OffLine ? OffLine : OnLine;
    showStatus(stateText(state));
    updatePreselector();
    return state;
}

bool HamlibReceiver::portOpen() const
{
    return m_session && m_session->isOpen();
}

void HamlibReceiver::setPortOpen(bool open)
{
    ++m_generation;
    if (!open) {
        m_wanted = false;
        m_pollTimer.stop();
        call<int>([](RigSession &s) { s.close(); return 0; }, qMax(waitMs(), 1000));
        return;
    }
    m_wanted = true;
    const std::optional<int> code = call<int>([](RigSession &s) { return s.open(); }, qMax(waitMs(), 1000) * 3);
    if (!code || *code != RIG_OK)
        throw VbError(VbError::DeviceNotAvailable, code ? errorText(*code) : QStringLiteral("No answer"));
    startFollowing();
}

bool HamlibReceiver::takesFrequency(qint32 tuningValue) const
{
    if (m_ranges.isEmpty())
        return true;
    const double hz = double(tuningValue) * 10.0;
    for (const auto &range : m_ranges)
        if (hz >= range.first && hz <= range.second)
            return true;
    return false;
}

void HamlibReceiver::reset()
{
    if (!m_canReset)
        return;
    ++m_generation;
    post([](RigSession &s) { s.run([](RIG *rig) { return rig_reset(rig, RIG_RESET_SOFT); }); });
}

std::optional<QString> HamlibReceiver::mode()
{
    if (!m_hasMode)
        return std::nullopt;
    // A radio that refused part of the mode read is not asked again: the
    // mode last read stands.
    if (m_modeRefused)
        return m_lastMode;
    struct Read
    {
        int code = -RIG_EINTERNAL;
        rmode_t mode = RIG_MODE_NONE;
        bool refused = false;
        bool skipped = false;   // refused earlier, not asked again
    };
    const std::optional<Read> read = call<Read>(
        [this](RigSession &s) {
            Read r;
            if (m_modeRefused) {
                r.skipped = true;
                return r;
            }
            pbwidth_t width = 0;
            const hamlib::ErrorWatch watch;
            r.code = s.run([&](RIG *rig) { return rig_get_mode(rig, RIG_VFO_CURR, &r.mode, &width); });
            r.refused = refusal(r.code, watch);
            if (r.refused)
                m_modeRefused = true;
            return r;
        },
        waitMs());
    if (read && read->skipped)
        return m_lastMode;
    if (read && read->refused)
        m_modeRefused = true;
    if (!read || read->code != RIG_OK || read->mode == RIG_MODE_NONE)
        return std::nullopt;
    m_lastMode = QString::fromLatin1(rig_strrmode(read->mode));
    return m_lastMode;
}

bool HamlibReceiver::setMode(const QString &name)
{
    const std::optional<QString> known = hamlib::knownModeName(name);
    if (!m_hasMode || !known)
        return false;
    const rmode_t mode = rig_parse_mode(known->toLatin1().constData());
    ++m_generation;
    const std::optional<int> code = call<int>(
        [mode](RigSession &s) {
            return s.run([mode](RIG *rig) { return rig_set_mode(rig, RIG_VFO_CURR, mode, RIG_PASSBAND_NORMAL); });
        },
        waitMs());
    ++m_generation;
    if (code && *code == RIG_OK)
        m_lastMode = *known;
    return code && *code == RIG_OK;
}

std::optional<int> HamlibReceiver::strength()
{
    if (!m_reportsLevel || m_levelRefused)
        return std::nullopt;
    struct Read
    {
        int code = -RIG_EINTERNAL;
        int level = 0;
        bool refused = false;
    };
    const std::optional<Read> read = call<Read>(
        [](RigSession &s) {
            Read r;
            value_t value{};
            const hamlib::ErrorWatch watch;
            r.code = s.run([&](RIG *rig) { return rig_get_level(rig, RIG_VFO_CURR, RIG_LEVEL_STRENGTH, &value); });
            r.level = value.i;
            r.refused = refusal(r.code, watch);
            return r;
        },
        waitMs());
    if (read && read->refused)
        m_levelRefused = true;
    if (!read || read->code != RIG_OK || read->refused)
        return std::nullopt;
    m_lastStrength = read->level;
    return read->level;
}

void HamlibReceiver::setFollowing(bool allowed)
{
    m_following = allowed;
    if (!allowed)
        ++m_generation;
}

// One read of the receiver, queued without waiting. Skipped while the window
// waits for a call, while following is not allowed, or while the last read
// is still out; its answer is dropped when a command came in between.
// Each read asks for the frequency and the level; the mode only when it
// can have changed (a new connection, a new frequency, ours or the
// radio's) and every ModeRefreshPolls reads for a change on the radio's
// own panel. A level or mode read that the radio refuses (an error, or
// Hamlib meeting one inside the call) is not asked again on this
// connection, so a refusal costs its wait once, never at every read or
// before every command.
void HamlibReceiver::poll()
{
    if (!m_wanted || !m_following || m_busy > 0 || m_pollOutstanding)
        return;
    m_pollOutstanding = true;
    const quint64 generation = m_generation;
    const bool level = m_reportsLevel && !m_levelRefused;
    const bool withMode = m_hasMode && !m_modeRefused && (m_modeDue || ++m_pollsSinceMode >= ModeRefreshPolls);
    if (withMode) {
        m_modeDue = false;
        m_pollsSinceMode = 0;
    }
    std::shared_ptr<RigSession> session = m_session;
    QMetaObject::invokeMethod(
        m_worker,
        [this, session, generation, level, withMode] {
            freq_t hz = 0;
            const int code = session->run([&](RIG *rig) { return rig_get_freq(rig, RIG_VFO_CURR, &hz); });
            std::optional<int> strength;
            std::optional<QString> mode;
            bool levelRefused = false;
            bool modeRefused = false;
            if (code == RIG_OK && level) {
                value_t value{};
                const hamlib::ErrorWatch watch;
                const int levelCode = rig_get_level(session->rig(), RIG_VFO_CURR, RIG_LEVEL_STRENGTH, &value);
                levelRefused = refusal(levelCode, watch, true);
                if (!levelRefused)
                    strength = value.i;
            }
            if (code == RIG_OK && withMode && !m_modeRefused) {
                rmode_t read = RIG_MODE_NONE;
                pbwidth_t width = 0;
                const hamlib::ErrorWatch watch;
                const int modeCode = rig_get_mode(session->rig(), RIG_VFO_CURR, &read, &width);
                modeRefused = refusal(modeCode, watch, true);
                if (modeRefused)
                    m_modeRefused = true;
                if (modeCode == RIG_OK && read != RIG_MODE_NONE)
                    mode = QString::fromLatin1(rig_strrmode(read));
            }
            QMetaObject::invokeMethod(
                this,
                [this, code, hz, strength, mode, generation, levelRefused, modeRefused, withMode] {
                    m_pollOutstanding = false;
                    // What the radio refused stays refused on this
                    // connection, even when the read itself is dropped.
                    if (levelRefused)
                        m_levelRefused = true;
                    if (modeRefused)
                        m_modeRefused = true;
                    if (generation != m_generation || !m_wanted || !m_following) {
                        if (withMode)
                            m_modeDue = true;
                        return;
                    }
                    m_lastStrength = code == RIG_OK ? strength : std::nullopt;
                    if (mode)
                        m_lastMode = mode;
                    const qint16 state = hamlib::linkStateOf(code) == OffLine ? OffLine : OnLine;
                    if (state != m_pollState) {
                        m_pollState = state;
                        emit pollState(state);
                    }
                    if (code == RIG_OK) {
                        const qint64 followedHz = qint64(std::llround(hz));
                        // The radio's own knob moved: its mode may follow
                        // the band.
                        if (m_followedHz && *m_followedHz != followedHz)
                            m_modeDue = true;
                        m_followedHz = followedHz;
                        emit followed(followedHz, strength);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
