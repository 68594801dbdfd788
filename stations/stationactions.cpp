/*
 * Carries out the station commands on the window's label and frequency field. set_station looks a
 * row up and hands it to recall, which fills both controls, tunes and applies the mode. save_as
 * inserts a row and makes it current, and save rewrites the current row or falls back to save_as.
 * The label's tag property carries the shown station's record number between these calls.
 */
#include "stations/stationactions.h"

#include "app/numbers.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>

namespace {

const char kTag[] = "tag";

} // namespace

StationActions::StationActions(StationStore &store, Dialogs &dialogs, QLabel *station,
                               QLineEdit *frqdisp, std::function<void()> setFrqUpDown)
    : m_store(store), m_dialogs(dialogs), m_STATION(station), m_FRQDISP(frqdisp),
      m_setFrqUpDown(std::move(setFrqUpDown))
{
    // A station name is shown as typed, never read as markup.
    m_STATION->setTextFormat(Qt::PlainText);
}

QString StationActions::todayText()
{
    return stationDateText(QDate::currentDate());
}

QWidget *StationActions::dialogParent() const
{
    return m_STATION->window();
}

void StationActions::showEngineError(const QString &what, const QSqlError &error)
{
    m_dialogs.msgBox(dialogParent(), what + QStringLiteral("\n\n") + m_store.operatorText(error),
                     Dialogs::OkOnly);
}

void StationActions::set_station(const QString &recnumber)
{
    QSqlError error;
    // The engine error is checked before absence, because a failed lookup also yields no record
    // and must not be reported as a deleted station.
    const std::optional<StationRecord> station = m_store.findStation(recnumber, &error);
    if (error.isValid()) {
        showEngineError(QStringLiteral("The station could not be recalled."), error);
        return;
    }
    if (!station) {
        m_dialogs.msgBox(dialogParent(), notFoundText(), Dialogs::OkOnly);
        return;
    }

    recall(*station);
}

void StationActions::recall(const StationRecord &station)
{
    m_STATION->setText(station.name);
    m_STATION->setProperty(kTag, QString::number(station.number));
    m_FRQDISP->setText(frequencyText(station));
    // Tuning comes after FRQDISP is set, because setFrqUpDown reads the frequency from it; the
    // mode follows the frequency.
    m_setFrqUpDown();
    if (m_setMode)
        m_setMode(station.mode);
}

QString StationActions::frequencyText(const StationRecord &station)
{
    // The stored value as text may carry a decimal comma (a row written
    // under another locale), hence the point conversion before reading.
    const QString stored = station.frequency.isNull() ? QString() : station.frequency.toString();
    // Example: a stored "941,5" becomes "941.5", reads as 941.5, is formatted with two decimals
    // and leaves as "941.50".
    const double frequency = num::val(num::CONVERT_TO_POINT(stored));
    return num::CONVERT_TO_POINT(num::format(frequency, QStringLiteral("0.00")));
}

void StationActions::save_as()
{
    const QString name = m_dialogs.inputBox(dialogParent(), newNamePrompt(), QString()).trimmed();
    if (name.isEmpty())
        return;

    QSqlError error;
    const std::optional<qint64> number =
        m_store.addStation(name, num::val(m_FRQDISP->text()), todayText(), &error,
                           m_readMode ? m_readMode().value_or(QString()) : QString());
    if (!number) {
        showEngineError(QStringLiteral("The station could not be saved."), error);
        return;
    }
    // Tagging the label with the new number makes a later save() update this row.
    m_STATION->setProperty(kTag, QString::number(*number));
    m_STATION->setText(name);
}

void StationActions::save()
{
    const QString name = m_STATION->text().trimmed();
    if (name.isEmpty()) {
        save_as();
        return;
    }
    if (m_dialogs.msgBox(dialogParent(), updateQuestion(name), Dialogs::YesNo) != Dialogs::Yes)
        return;

    const QString tag = m_STATION->property(kTag).toString();
    // A tag that does not read as a positive number stops here, before any write.
    if (num::val(tag) <= 0) {
        m_dialogs.msgBox(dialogParent(), noRecordNumberText(), Dialogs::OkOnly);
        return;
    }

    // A tag that is positive but no whole number ("12.5") names no row.
    const std::optional<qint64> number = StationStore::recordNumber(tag);
    QSqlError error;
    // With no whole number, updateStation is never called, so error stays unset and updated is
    // false, which shows the not-found message.
    const bool updated = number
        && m_store.updateStation(*number, num::val(m_FRQDISP->text()), todayText(), &error);
    if (error.isValid()) {
        showEngineError(QStringLiteral("The station could not be updated; the change was not saved."), error);
        return;
    }
    if (!updated)
        m_dialogs.msgBox(dialogParent(), notFoundText(), Dialogs::OkOnly);
}
