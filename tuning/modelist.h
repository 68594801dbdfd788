#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class ReceiverChoice;

// The mode list beside the frequency display: shown only with a receiver
// that sets modes, filled with the modes it offers, showing its mode as
// read (at start and with each poll of a receiver that is followed), and
// setting the mode chosen in it. Every mode the program sets goes through
// here, so the list always shows the last one set.
class ModeList : public QObject
{
    Q_OBJECT
public:
    ModeList(QComboBox *box, ReceiverChoice &receivers, QObject *parent = nullptr);

    // After the link was started: shown or hidden, filled, the mode read.
    void refresh();
    // Sets a mode Hamlib knows; false when the receiver has no modes,
    // does not know this one or refused it. The list shows the outcome.
    bool setMode(const QString &name);

signals:
    // A mode was sent to the receiver (taken or not).
    void modeSet();

private:
    void showMode(const QString &mode);
    void chosen(int index);

    QComboBox *m_box;
    ReceiverChoice &m_receivers;
};
