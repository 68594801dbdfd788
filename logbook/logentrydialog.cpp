#include "logbook/logentrydialog.h"

#include "logbook/logfill.h"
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

QString timeShown(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

QString LogEntryDialog::lineText(const ScheduleLine &line)
{
    QStringList parts{line.name};
    for (const QString &part : {line.language, line.target, line.time}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

LogEntryDialog::LogEntryDialog(LogStore &log, const LogEntry &entry, const QList<ScheduleLine> &onAir,
                               QWidget *parent)
    : QDialog(parent), m_log(log), m_base(entry), m_onAir(onAir)
{
    setObjectName(QStringLiteral("LOG_ENTRY"));
    setWindowTitle(title());
    auto *form = new QFormLayout;
    m_utc = field(this, "LOG_UTC", timeShown(entry.start));
    m_end = field(this, "LOG_END", timeShown(entry.end));
    m_frequency = field(this, "LOG_FREQUENCY", logbook::frequencyText(entry.frequencyKhz));
    m_mode = field(this, "LOG_MODE", entry.mode);
    m_station = new QComboBox(this);
    m_station->setObjectName(QStringLiteral("LOG_STATION"));
    m_station->setEditable(true);
    m_station->setInsertPolicy(QComboBox::NoInsert);
    for (const ScheduleLine &line : onAir)
        m_station->addItem(lineText(line));
    m_station->setEditText(entry.station);
    m_country = field(this, "LOG_COUNTRY", entry.country);
    m_language = field(this, "LOG_LANGUAGE", entry.language);
    m_target = field(this, "LOG_TARGET", entry.target);
    m_site = field(this, "LOG_SITE", entry.site);
    m_sinpo = field(this, "LOG_SINPO", entry.sinpo);
    m_signal = field(this, "LOG_SIGNAL", entry.signal);
    m_remarks = field(this, "LOG_REMARKS", entry.remarks);
    // The recording is named by the audio, not typed: it can only be cleared.
    m_recording = field(this, "LOG_RECORDING", entry.recording);
    m_recording->setReadOnly(true);
    m_recording->setToolTip(entry.recording);
    auto *clearRecording = new QPushButton(QStringLiteral("Clear"), this);
    clearRecording->setObjectName(QStringLiteral("LOG_RECORDING_CLEAR"));
    clearRecording->setAutoDefault(false);
    connect(clearRecording, &QPushButton::clicked, this, [this, clearRecording] {
        m_recording->clear();
        clearRecording->setEnabled(false);
    });
    auto *recordingRow = new QHBoxLayout;
    recordingRow->addWidget(m_recording, 1);
    recordingRow->addWidget(clearRecording);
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

    if (!onAir.isEmpty() && entry.source == logbook::sourceSchedule())
        m_chosen = entry;
    else if (entry.source == logbook::sourceStation())
        m_chosen = entry;
    connect(m_station, qOverload<int>(&QComboBox::activated), this, &LogEntryDialog::stationChosen);
    connect(m_sinpo, &QLineEdit::textEdited, this, &LogEntryDialog::showSinpoReason);
    m_sinpo->setFocus();
}

void LogEntryDialog::setShowLogWindow(std::function<void()> show)
{
    m_showLogWindow = std::move(show);
    m_logWindow->setVisible(bool(m_showLogWindow));
}

void LogEntryDialog::stationChosen(int index)
{
    if (index < 0 || index >= m_onAir.size())
        return;
    LogEntry e = m_base;
    logbook::takeLine(&e, m_onAir.at(index));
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
    LogEntry e = m_base;
    e.start = logbook::timeFromText(m_utc->text());
    if (!e.start.isValid()) {
        *reason = QStringLiteral("UTC: \"%1\" is no time (YYYY-MM-DD HH:MM:SS)").arg(m_utc->text());
        return std::nullopt;
    }
    e.end = logbook::timeFromText(m_end->text());
    if (!m_end->text().trimmed().isEmpty() && !e.end.isValid()) {
        *reason = QStringLiteral("UTC end: \"%1\" is no time (YYYY-MM-DD HH:MM:SS)").arg(m_end->text());
        return std::nullopt;
    }
    bool ok = false;
    e.frequencyKhz = logbook::roundedFrequency(m_frequency->text().trimmed().toDouble(&ok));
    if (!ok || e.frequencyKhz <= 0) {
        *reason = QStringLiteral("Frequency: \"%1\" is no frequency in kHz").arg(m_frequency->text());
        return std::nullopt;
    }
    e.sinpo = m_sinpo->text().trimmed();
    const QString problem = logbook::sinpoProblem(e.sinpo);
    if (!problem.isEmpty()) {
        *reason = QStringLiteral("SINPO: ") + problem;
        return std::nullopt;
    }
    e.mode = m_mode->text().trimmed();
    e.station = m_station->currentText().trimmed();
    e.country = m_country->text().trimmed();
    e.language = m_language->text().trimmed();
    e.target = m_target->text().trimmed();
    e.site = m_site->text().trimmed();
    e.signal = m_signal->text().trimmed();
    e.remarks = m_remarks->text().trimmed();
    e.recording = m_recording->text().trimmed();
    // Texts the operator changed are his own.
    if (m_chosen && e.station == m_chosen->station) {
        e.source = m_chosen->source;
        e.stationNumber = m_chosen->stationNumber;
    } else {
        e.source = logbook::sourceTyped();
        e.stationNumber.reset();
    }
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
    if (!number) {
        m_reason->setText(QStringLiteral("Not saved: ") + (error.databaseText().isEmpty() ? error.text() : error.databaseText()));
        return;
    }
    m_saved = *number;
    QDialog::accept();
}
