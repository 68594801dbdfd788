#pragma once

#include <QString>

#include <cstdio>

class Dialogs;

// Reports the first settings write of a run that fails (read-only file or
// directory, disk full), at the moment it happens: a message box naming the
// file and the reason, and the same on standard error. Later failures of the
// same run are not reported again. Installed as VELM.INI's write-failure
// handler for the object's lifetime.
class SettingsWriteReport
{
public:
    explicit SettingsWriteReport(Dialogs &dialogs, std::FILE *errors = stderr);
    ~SettingsWriteReport();
    SettingsWriteReport(const SettingsWriteReport &) = delete;
    SettingsWriteReport &operator=(const SettingsWriteReport &) = delete;

    // While the program ends on a signal or with the desktop session no box
    // may hold it up: the report then goes to standard error only.
    void setBoxesAllowed(bool allowed) { m_boxesAllowed = allowed; }

    bool reported() const { return m_reported; }

    static QString messageText(const QString &file, const QString &reason);

private:
    void report(const QString &file, const QString &reason);

    Dialogs &m_dialogs;
    std::FILE *m_errors;
    bool m_boxesAllowed = true;
    bool m_reported = false;
};
