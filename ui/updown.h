#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

// A spinner: value, minimum, maximum, increment and an optional buddy text
// box. Assigning a value outside the range is refused (the value stays and
// nothing runs). A new value emits changed() at once, inside the assignment,
// before setValue returns; assigning the value it already holds is accepted
// and emits nothing. The arrows add or subtract the increment and stop
// at the range's ends (no wrap-around); with a buddy they step from the
// buddy's number when it reads as one inside the range, and write the new
// value into the buddy as plain digits.
class UpDown : public QWidget
{
    Q_OBJECT
public:
    explicit UpDown(Qt::Orientation orientation, QWidget *parent = nullptr);

    int value() const { return m_value; }
    // Returns false (and changes nothing) when value is outside the range.
    bool setValue(int value);
    // Assigns a value computed in 64 bits: a value that does not fit 32 bits
    // or lies outside the range is refused.
    bool setValue64(qint64 value);

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    // Moves the value into the new range without emitting changed().
    void setRange(int minimum, int maximum);
    int increment() const { return m_increment; }
    void setIncrement(int increment) { m_increment = increment; }

    void setBuddy(QLineEdit *buddy) { m_buddy = buddy; }
    QLineEdit *buddy() const { return m_buddy; }

    // What an arrow click does; public so that keyboard and tests reach it.
    void stepUp();
    void stepDown();

signals:
    void changed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void step(int direction);

    Qt::Orientation m_orientation;
    QToolButton *m_up;
    QToolButton *m_down;
    QPointer<QLineEdit> m_buddy;
    int m_value = 0;
    int m_min = 0;
    int m_max = 100;
    int m_increment = 1;
};
