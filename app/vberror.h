#pragma once

#include <QString>
#include <exception>

// An error with a number and a message, in the shape the status bar's
// failure text shows it ("<number>   <message> COM=..."). Raised by the strict
// number conversions, the serial port and the automation calls; procedures
// that trap errors catch it, the others let it travel.
class VbError : public std::exception
{
public:
    VbError(int number, QString description)
        : m_number(number), m_description(std::move(description)),
          m_what(m_description.toLocal8Bit()) {}

    int number() const { return m_number; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    // Fixed numbers, documented in the README.
    enum : int {
        Overflow = 6,
        TypeMismatch = 13,
        InvalidPropertyValue = 380,
        CannotCreateObject = 429,      // automation peer missing
        AutomationError = 440,         // automation peer answered an error or nothing
        InvalidPortNumber = 8002,
        PortAlreadyOpen = 8005,
        DeviceNotAvailable = 8010,
        CannotSetCommState = 8015,
        PortNotOpen = 8018,
    };

private:
    int m_number;
    QString m_description;
    QByteArray m_what;
};
