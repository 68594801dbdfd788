/*
 * Parses the signal stop's INI texts and keeps the hold rule. stopsAt judges a single reading, and
 * resumesAfter remembers when quiet readings began, forgetting that mark on every reading that
 * would stop the scan.
 */
#include "tuning/signalstop.h"

#include "app/numbers.h"
#include "link/hamlibrules.h"

namespace tuning {

SignalStopSettings SignalStopSettings::fromTexts(const QString &stop, const QString &level, const QString &resume)
{
    SignalStopSettings settings;
    settings.enabled = num::val(stop) != 0;
    settings.levelDbOverS9 = hamlib::dbOverS9(level).value_or(0);
    bool ok = false;
    const double seconds = resume.trimmed().toDouble(&ok);
    // "abc" or "-1" gives 3; "0" is kept and means the hold never ends by itself.
    settings.resumeSeconds = ok && seconds >= 0 ? seconds : 3;
    return settings;
}

bool SignalHold::stopsAt(std::optional<int> dbOverS9) const
{
    return m_settings.enabled && dbOverS9 && *dbOverS9 >= m_settings.levelDbOverS9;
}

bool SignalHold::resumesAfter(std::optional<int> dbOverS9, double now)
{
    if (stopsAt(dbOverS9)) {
        m_quietSince.reset();
        return false;
    }
    if (!m_quietSince)
        m_quietSince = now;
    // With a resume time of 3, a quiet reading at 10 s sets the mark and a reading at 13 s returns
    // true.
    return resumesByItself() && now - *m_quietSince >= m_settings.resumeSeconds;
}

} // namespace tuning
