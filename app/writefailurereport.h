#pragma once

#include <QSet>
#include <QString>

#include <cstdio>

class Dialogs;

// Reports the first failing settings write of each file in a run
// (read-only file or directory, disk full), at the moment it happens: a
// message box naming the file and the reason, and the same on standard
// error. Later failures of a file already reported are not reported again;
// a failure of another file always is (VELM.INI lost at EXIT after the
// per-user settings failed, for one). Installed as the settings files'
// write-failure handler for the object's lifetime.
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

    bool reported() const { return !m_reportedFiles.isEmpty(); }

    static QString messageText(const QString &file, const QString &reason);

private:
    void report(const QString &file, const QString &reason);

    Dialogs &m_dialogs;
    std::FILE *m_errors;
    bool m_boxesAllowed = true;
    QSet<QString> m_reportedFiles;
};
