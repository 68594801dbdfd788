/*
 * Reports failed settings writes. The constructor installs report as the INI write-failure handler
 * and the destructor removes it, so the object must outlive every write it should catch. Each file
 * is reported once, on the error stream and, when allowed, in a box.
 */
#include "app/writefailurereport.h"

#include "app/inifile.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>

SettingsWriteReport::SettingsWriteReport(Dialogs &dialogs, std::FILE *errors)
    : m_dialogs(dialogs), m_errors(errors)
{
    setIniWriteFailureHandler([this](const QString &file, const QString &reason) {
        report(file, reason);
    });
}

SettingsWriteReport::~SettingsWriteReport()
{
    // An empty handler keeps later failing writes from calling into this destroyed object.
    setIniWriteFailureHandler({});
}

QString SettingsWriteReport::messageText(const QString &file, const QString &reason)
{
    return QStringLiteral("Settings could not be saved to\n%1\n(%2).")
        .arg(QDir::toNativeSeparators(file), reason);
}

void SettingsWriteReport::report(const QString &file, const QString &reason)
{
    if (m_reportedFiles.contains(file))
        return;
    m_reportedFiles.insert(file);
    std::fprintf(m_errors, "MAREND: settings could not be saved to %s: %s\n", qPrintable(file),
                 qPrintable(reason));
    std::fflush(m_errors);
    if (m_boxesAllowed)
        m_dialogs.msgBox(QApplication::activeWindow(), messageText(file, reason), Dialogs::OkOnly);
}
