/*
 * Shows one entry for editing and saves it. The fields start from logbook::fieldsOf, and the
 * station box lists the on-air lines. m_chosen tracks which station texts the operator started
 * from: first from startingChoice, then from each line picked. accept() turns the texts back into
 * an entry with entryFromFields, updates an entry that has a Number or adds a new one, and keeps
 * the resulting Number.
 */
#include "logbook/logentrydialog.h"

#include "logbook/logform.h"
#include "logbook/logstore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QVBoxLayout>

namespace {

QLineEdit *field(QWidget *parent, const char *name, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

LogEntryDialog::LogEntryDialog(LogStore &log, const LogEntry &entry, const QList<ScheduleLine> &onAir,
                               QWidget *parent)
    : QDialog(parent), m_log(log), m_base(entry), m_onAir(onAir)
{
    setObjectName(QStringLiteral("LOG_ENTRY"));
    setWindowTitle(title());
    auto *form = new QFormLayout;
    // Fields are filled from fieldsOf so they show the same text forms that entryFromFields reads
    // back in entry().
    const LogFields texts = logbook::fieldsOf(entry);
    m_utc = field(this, "LOG_UTC", texts.utc);
    m_end = field(this, "LOG_END", texts.end);
    m_frequency = field(this, "LOG_FREQUENCY", texts.frequency);
    m_mode = field(this, "LOG_MODE", texts.mode);
    m_station = new QComboBox(this);
    m_station->setObjectName(QStringLiteral("LOG_STATION"));
    m_station->setEditable(true);
    // NoInsert keeps typed names out of the list, so item indexes stay aligned with m_onAir for
    // stationChosen.
    m_station->setInsertPolicy(QComboBox::NoInsert);
    for (const ScheduleLine &line : onAir)
        m_station->addItem(logbook::lineText(line));
    // Adding items sets the edit text to the first line, so the entry's own station text is put
    // back afterwards.
    m_station->setEditText(texts.station);
    m_country = field(this, "LOG_COUNTRY", texts.country);
    m_language = field(this, "LOG_LANGUAGE", texts.language);
    m_target = field(this, "LOG_TARGET", texts.target);
    m_site = field(this, "LOG_SITE", texts.site);
    m_sinpo = field(this, "LOG_SINPO", texts.sinpo);
    m_signal = field(this, "LOG_SIGNAL", texts.signal);
    m_remarks = field(this, "LOG_REMARKS", texts.remarks);
    // The recording is named by the audio, not typed: it can only be cleared.
    m_recording = field(this, "LOG_RECORDING", entry.recording);
    m_recording->setReadOnly(true);
    m_recording->setToolTip(entry.recording);
    auto *clearRecording = new QPushButton(QStringLiteral("Clear"), this);
    clearRecording->setObjectName(QStringLiteral("LOG_RECORDING_CLEAR"));
    clearRecording->setAutoDefault(false);
    // The cleared text is what entry() stores, so saving after Clear drops the recording; the
    // button then stays disabled.
    connect(clearRecording, &QPushButton::clicked, this, [this, clearRecording] {
        m_recording->clear();
        clearRecording->setEnabled(false);
    });
    auto *recordingRow = new QHBoxLayout;
    recordingRow->addWidget(m_recording, 1);
    recordingRow->addWidget(clearRecording);
    // The label is set once from the entry and is not changed when a line is picked.
    m_noSchedule = new QLabel(entry.noSchedule ? logbook::noScheduleText() : QString(), this);
    m_noSchedule->setObjectName(QStringLiteral("LOG_NOSCHEDULE"));
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("LOG_REASON"));
    m_reason->setWordWrap(true);
    form->addRow(QStringLiteral("&UTC"), m_utc);
    form->addRow(QStringLiteral("U&TC end"), m_end);
    form->addRow(QStringLiteral("&Frequency (kHz)"), m_frequency);
    form->addRow(QStringLiteral("&Mode"), m_mode);
    form->addRow(QStringLiteral("S&tation"), m_station);
    form->addRow(QString(), m_noSchedule);
    form->addRow(QStringLiteral("&Country"), m_country);
    form->addRow(QStringLiteral("&Language"), m_language);
    form->addRow(QStringLiteral("Tar&get"), m_target);
    form->addRow(QStringLiteral("Transmitter s&ite"), m_site);
    form->addRow(QStringLiteral("SI&NPO"), m_sinpo);
    form->addRow(QStringLiteral("Si&gnal"), m_signal);
    form->addRow(QStringLiteral("&Remarks"), m_remarks);
    form->addRow(QStringLiteral("Recording"), recordingRow);
    // Without a recording the row is not shown.
    form->setRowVisible(recordingRow, !entry.recording.isEmpty());
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("LOG_SAVE"));
    save->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("LOG_CANCEL"));
    m_logWindow = buttons->addButton(QStringLiteral("L&og"), QDialogButtonBox::ActionRole);
    m_logWindow->setObjectName(QStringLiteral("LOG_OPEN_WINDOW"));
    m_logWindow->setAutoDefault(false);
    // Hidden until setShowLogWindow gives it something to open.
    m_logWindow->hide();
    connect(m_logWindow, &QPushButton::clicked, this, [this] {
        if (m_showLogWindow)
            m_showLogWindow();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &LogEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LogEntryDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_reason);
    layout->addWidget(buttons);

    // The starting choice stands until the operator picks a line.
    m_chosen = logbook::startingChoice(entry, onAir);
    // activated fires only on the operator's picks, not on setEditText or typing, so filling the
    // fields never overwrites them.
    connect(m_station, qOverload<int>(&QComboBox::activated), this, &LogEntryDialog::stationChosen);
    connect(m_sinpo, &QLineEdit::textEdited, this, &LogEntryDialog::showSinpoReason);
    m_sinpo->setFocus();
}

void LogEntryDialog::setShowLogWindow(std::function<void()> show)
{
    m_showLogWindow = std::move(show);
    // An empty function hides the button again.
    m_logWindow->setVisible(bool(m_showLogWindow));
}

void LogEntryDialog::stationChosen(int index)
{
    // Indexes outside the offered lines leave the fields as they are.
    if (index < 0 || index >= m_onAir.size())
        return;
    // The line is applied to m_base, not to the current fields. Only station, country, language
    // and target are written back; the site and everything else typed stay.
    const LogEntry e = logbook::withLine(m_base, m_onAir.at(index));
    m_chosen = e;
    m_station->setEditText(e.station);
    m_country->setText(e.country);
    m_language->setText(e.language);
    m_target->setText(e.target);
}

void LogEntryDialog::showSinpoReason()
{
    const QString text = m_sinpo->text();
    // While typing, a beginning of a valid report is no fault yet.
    m_reason->setText(logbook::sinpoIntermediate(text) ? QString() : logbook::sinpoProblem(text));
}

std::optional<LogEntry> LogEntryDialog::entry(QString *reason) const
{
    LogFields texts;
    texts.utc = m_utc->text();
    texts.end = m_end->text();
    texts.frequency = m_frequency->text();
    texts.mode = m_mode->text();
    texts.station = m_station->currentText();
    texts.country = m_country->text();
    texts.language = m_language->text();
    texts.target = m_target->text();
    texts.site = m_site->text();
    texts.sinpo = m_sinpo->text();
    texts.signal = m_signal->text();
    texts.remarks = m_remarks->text();
    // The texts are parsed against the entry the dialog opened with, together with the station
    // choice in force.
    std::optional<LogEntry> e = logbook::entryFromFields(m_base, texts, m_chosen, reason);
    // LogFields has no recording, so the trimmed field text is set afterwards; it is empty after
    // Clear.
    if (e)
        e->recording = m_recording->text().trimmed();
    return e;
}

void LogEntryDialog::accept()
{
    QString reason;
    const std::optional<LogEntry> e = entry(&reason);
    if (!e) {
        m_reason->setText(reason);
        return;
    }
    // An entry that has a Number is edited, any other one is new.
    QSqlError error;
    const std::optional<qint64> number = e->number > 0
        ? (m_log.update(*e, &error) ? std::optional<qint64>(e->number) : std::nullopt)
        : m_log.add(*e, &error);
    // On a failed save the reason is shown and the dialog stays open with everything typed.
    if (!number) {
        m_reason->setText(QStringLiteral("Not saved: ") + (error.databaseText().isEmpty() ? error.text() : error.databaseText()));
        return;
    }
    // m_saved is set only here, so savedNumber() stays 0 after Cancel. An edit keeps its existing
    // Number.
    m_saved = *number;
    QDialog::accept();
}
