#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A private X server (Xvfb) for end-to-end tests, and xdotool driving it
// with real key presses and clicks.
class Desktop
{
public:
    ~Desktop();

    // Starts Xvfb on a free display; false with a reason when it cannot.
    bool start(QString *error);
    QString display() const { return m_display; }

    // Runs xdotool with the arguments; returns its standard output.
    QString xdotool(const QStringList &arguments, int timeoutMs = 10000);

    // Waits until a window titled exactly title is mapped; its id, or empty.
    QString waitForWindow(const QString &title, int timeoutMs = 20000);

    // Waits until no window titled exactly title is mapped any more.
    bool waitForWindowGone(const QString &title, int timeoutMs = 20000);

    void click(const QString &window, int x, int y, int button = 1);
    void type(const QString &text);
    void key(const QString &keys);

private:
    QProcess m_xvfb;
    QString m_display;
};
