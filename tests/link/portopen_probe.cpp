// Opens a device through SerialPort and prints what the port says about a
// failed open, so a test can run it as another user (one without the
// device's group). Prints "OPEN" when the port opened.

#include "link/serialport.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: portopen_probe DEVICE\n");
        return 2;
    }
    QTemporaryDir store;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
              QStringLiteral("MAREND"))
        .setValue(QStringLiteral("Ports/COM1"), QString::fromLocal8Bit(argv[1]));

    SerialPort port;
    QObject::connect(&port, &SerialPort::openFailed, [](const QString &reason) {
        std::printf("%s\n", qPrintable(reason));
    });
    port.setCommPort(1);
    try {
        port.setPortOpen(true);
        std::printf("OPEN\n");
    } catch (...) {
    }
    return 0;
}
