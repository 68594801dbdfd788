/*
 * Chooses between the built-in receiver and a Hamlib model and routes both through one set of
 * sinks and signals. adopt points a receiver's status and preselector callbacks at this object's
 * own sinks, which are read at call time, so sinks set later still reach both receivers. COM_INIT
 * picks the receiver from the stored setting, closes the serial port before a Hamlib model starts,
 * and keeps the existing Hamlib receiver when its model has not changed.
 */
#include "link/receiverchoice.h"

#include "app/vberror.h"
#include "link/hamlibreceiver.h"
#include "link/hamlibrules.h"
#include "link/serialport.h"

ReceiverChoice::ReceiverChoice(ReceiverLink &link, SerialPort &port, VelmCode &values, QObject *parent)
    : QObject(parent), m_port(port), m_values(values), m_builtIn(link, port)
{
    adopt(m_builtIn);
}

ReceiverChoice::~ReceiverChoice() = default;

void ReceiverChoice::adopt(Receiver &receiver)
{
    receiver.setStatusSink([this](const QString &text) {
        if (m_status)
            m_status(text);
    });
    receiver.setPreselectorUpdate([this] {
        if (m_preselector)
            m_preselector();
    });
    connect(&receiver, &Receiver::followed, this, &ReceiverChoice::followed);
    connect(&receiver, &Receiver::pollState, this, &ReceiverChoice::pollState);
    // The built-in receiver stays adopted while a Hamlib model is current, so a loss is passed on
    // only when it comes from the current receiver.
    connect(&receiver, &Receiver::connectionLost, this, [this, &receiver] {
        if (&receiver == &current())
            emit connectionLost();
    });
}

void ReceiverChoice::setStatusSink(Receiver::StatusSink sink) { m_status = std::move(sink); }
void ReceiverChoice::setPreselectorUpdate(Receiver::PreselectorUpdate update) { m_preselector = std::move(update); }

void ReceiverChoice::setSwitcher(PortSwitcher *switcher)
{
    m_switcher = switcher;
    if (m_hamlib)
        m_hamlib->setSwitcher(switcher);
}

void ReceiverChoice::setMessageSink(std::function<void(const QString &)> sink) { m_message = std::move(sink); }

Receiver &ReceiverChoice::current()
{
    return m_hamlib ? static_cast<Receiver &>(*m_hamlib) : m_builtIn;
}

const Receiver &ReceiverChoice::current() const
{
    return m_hamlib ? static_cast<const Receiver &>(*m_hamlib) : m_builtIn;
}

void ReceiverChoice::COM_INIT()
{
    const int model = hamlib::receiverModel(hamlib::storedReceiverText());
    // Model 0 means no Hamlib model: the Hamlib receiver is dropped and the built-in one starts.
    if (model == 0) {
        m_hamlib.reset();
        m_builtIn.COM_INIT();
        return;
    }
    // A Hamlib model opens the device itself: the built-in receiver's port
    // must not hold it.
    try {
        // A failed close is swallowed so that COM_INIT still goes on to start the Hamlib receiver.
        if (m_port.portOpen())
            m_port.setPortOpen(false);
    } catch (const VbError &) {
    }
    // A new receiver is built only when the model changes, and it gets the switcher and message
    // sink that were set before it existed.
    if (!m_hamlib || m_hamlib->model() != model) {
        m_hamlib.reset();
        m_hamlib = std::make_unique<HamlibReceiver>(model, m_values);
        m_hamlib->setSwitcher(m_switcher);
        m_hamlib->setMessageSink(m_message);
        adopt(*m_hamlib);
    }
    m_hamlib->COM_INIT();
}
