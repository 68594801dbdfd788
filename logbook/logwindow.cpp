/*
 * Builds the reception log dialog: filter fields and buttons above a grid fed by LogTableModel,
 * with counts from a LogCounter and playback through a RecordingPlayer. refresh() turns the fields
 * into a LogFilter, resets the model to its first page, restarts the counter and selects the first
 * row. Edit and delete go through LogStore and then refresh again. showPlayState() keeps the Play
 * button, its context-menu action and the state label in step with the player and the current row,
 * and runs on every change of either. Column widths are read from the ini file in the constructor
 * and written back in done().
 */
#include "logbook/logwindow.h"

#include "app/inifile.h"
#include "audio/recordingname.h"
#include "audio/recordingplayer.h"
#include "logbook/logcounter.h"
#include "logbook/logentrydialog.h"
#include "logbook/logtablemodel.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"
#include "ui/largetableview.h"
#include "ui/twips.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

const QString Section = QStringLiteral("LOG");
const QString ColumnWidthsKey = QStringLiteral("COLWIDTHS");

QLineEdit *field(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Not auto-default, so Enter in a filter field triggers only Search, which is made the default
    // button below.
    b->setAutoDefault(false);
    return b;
}

} // namespace

QString LogWindow::deleteQuestion(const LogEntry &entry)
{
    // The question shows the entry's time, frequency and station, so the operator can tell which
    // row the Delete button would remove.
    return QStringLiteral("Delete this entry: %1 %2 kHz %3?")
        .arg(entry.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), logbook::frequencyText(entry.frequencyKhz),
             entry.station);
}

QString LogWindow::countsText(const LogCounts &counts)
{
    return QStringLiteral("%1 entries, %2 stations, %3 countries").arg(counts.entries).arg(counts.stations).arg(counts.countries);
}

LogWindow::LogWindow(StationStore &store, Dialogs &dialogs, const QString &iniFile, Tune tune, QWidget *parent)
    : QDialog(parent), m_store(store), m_log(store), m_dialogs(dialogs), m_iniFile(iniFile), m_tune(std::move(tune))
{
    setObjectName(QStringLiteral("LOG_TAB"));
    setWindowTitle(title());
    m_model = new LogTableModel(m_log, this);
    m_grid = new LargeTableView(this);
    m_grid->setObjectName(QStringLiteral("LOG_GRID"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();

    m_text = field(this, "LOG_TEXT");
    m_from = field(this, "LOG_FROM");
    m_from->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    m_to = field(this, "LOG_TO");
    m_to->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    m_frq1 = field(this, "LOG_FRQ1");
    m_frq2 = field(this, "LOG_FRQ2");
    m_profile = new QComboBox(this);
    m_profile->setObjectName(QStringLiteral("LOG_PROFILE"));
    m_profile->setEditable(true);
    // The empty first item stands for no profile filter, because refresh() leaves the profile
    // unset when the text is blank.
    m_profile->addItem(QString());
    {
        QSqlQuery query(store.database());
        // This one read goes straight to the store's database rather than through LogStore. If it
        // fails, only the empty item is listed. NULL profiles are never listed.
        if (query.exec(QStringLiteral("SELECT DISTINCT PROFILE FROM LOG WHERE PROFILE IS NOT NULL ORDER BY 1"))) {
            while (query.next())
                m_profile->addItem(query.value(0).toString());
        }
    }
    auto *filterBox = new QGridLayout;
    auto addRow = [&](int row, int column, const QString &caption, QWidget *w) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(w);
        filterBox->addWidget(label, row, column);
        filterBox->addWidget(w, row, column + 1);
    };
    addRow(0, 0, QStringLiteral("Te&xt"), m_text);
    addRow(0, 2, QStringLiteral("P&rofile"), m_profile);
    addRow(1, 0, QStringLiteral("&From"), m_from);
    addRow(1, 2, QStringLiteral("T&o"), m_to);
    addRow(2, 0, QStringLiteral("FRQ&1"), m_frq1);
    addRow(2, 2, QStringLiteral("FRQ&2"), m_frq2);
    QPushButton *filter = button(this, "LOG_FILTER", QStringLiteral("&Search"));
    filter->setDefault(true);
    QPushButton *edit = button(this, "LOG_EDIT", QStringLiteral("&Edit"));
    QPushButton *remove = button(this, "LOG_DELETE", QStringLiteral("&Delete"));
    QPushButton *tuneButton = button(this, "LOG_TUNE", QStringLiteral("&Tune"));
    m_play = button(this, "LOG_PLAY", QStringLiteral("&Play"));
    QPushButton *close = button(this, "LOG_CLOSE", QStringLiteral("&Close"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {filter, edit, remove, tuneButton, m_play, close})
        buttons->addWidget(b);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("LOG_COUNTS"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("LOG_ERROR"));
    m_playState = new QLabel(this);
    m_playState->setObjectName(QStringLiteral("LOG_PLAY_STATE"));
    // The action belongs to the grid, whose ActionsContextMenu policy shows it as the right-click
    // menu.
    m_playAction = new QAction(QStringLiteral("Play"), m_grid);
    m_playAction->setObjectName(QStringLiteral("LOG_PLAY_ACTION"));
    m_grid->addAction(m_playAction);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_player = new audio::RecordingPlayer(this);
    // The counts come in slices between events and show when complete.
    m_counter = new LogCounter(m_log, this);
    // Old counts stay cleared until the counter has all of them; a counting failure goes to the
    // error label instead.
    connect(m_counter, &LogCounter::known, m_counts,
            [this](const LogCounts &counts) { m_counts->setText(countsText(counts)); });
    connect(m_counter, &LogCounter::failed, m_error,
            [this](const QSqlError &error) { m_error->setText(m_store.operatorText(error)); });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterBox);
    layout->addLayout(buttons);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_counts);
    layout->addWidget(m_playState);
    layout->addWidget(m_error);
    resize(twips(11000), twips(6000));

    connect(filter, &QPushButton::clicked, this, &LogWindow::refresh);
    connect(edit, &QPushButton::clicked, this, &LogWindow::editCurrent);
    connect(remove, &QPushButton::clicked, this, &LogWindow::deleteCurrent);
    connect(tuneButton, &QPushButton::clicked, this, &LogWindow::tuneCurrent);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &LogWindow::editCurrent);
    connect(m_play, &QPushButton::clicked, this, &LogWindow::playCurrent);
    connect(m_playAction, &QAction::triggered, this, &LogWindow::playCurrent);
    // When playback ends, showPlayState() first restores the button. A player error then replaces
    // the state text it set.
    connect(m_player, &audio::RecordingPlayer::finished, this, [this](const QString &path, const QString &error) {
        showPlayState();
        if (!error.isEmpty())
            m_playState->setText(QStringLiteral("%1 could not be played: %2").arg(QFileInfo(path).fileName(), error));
    });
    // Any move of the current row, or a reset of the model, re-evaluates what Play can do.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, &LogWindow::showPlayState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &LogWindow::showPlayState);

    // The widths as the operator left them; any column not stored keeps Qt's.
    for (const QString &item : INI_READ(Section, ColumnWidthsKey, QString(), m_iniFile).split(u',', Qt::SkipEmptyParts)) {
        // Each item is "KEY width", with the width in twips. "STATION 2400" sets the Station
        // column to twips(2400) pixels. Items of another shape, with a non-number, or with a width
        // of zero or less are skipped.
        const QStringList parts = item.simplified().split(u' ');
        bool ok = false;
        const int stored = parts.value(1).toInt(&ok);
        // The checks sit in the loop condition, so a bad item runs no iteration.
        for (int c = 0; c < LogTableModel::ColumnCount && ok && stored > 0 && parts.size() == 2; ++c) {
            // Keys match without regard to case. A width that converts to less than one pixel is
            // kept at one.
            if (LogTableModel::columnKey(c) == parts.at(0).toUpper())
                m_grid->setColumnWidth(c, std::max(1, twips(stored)));
        }
    }
    // The first page and the counts are read as soon as the window is built.
    refresh();
}

LogWindow::~LogWindow() = default;

void LogWindow::refresh()
{
    LogFilter filter;
    filter.text = m_text->text();
    // Text that is not an ISO day gives an invalid QDate, which the filter counts as no bound.
    filter.from = QDate::fromString(m_from->text().trimmed(), Qt::ISODate);
    filter.to = QDate::fromString(m_to->text().trimmed(), Qt::ISODate);
    bool ok = false;
    // FRQ1 is taken whenever it parses, zero included. FRQ2 is taken only when above zero, so 0 in
    // FRQ2 means no upper bound.
    const double low = m_frq1->text().trimmed().toDouble(&ok);
    if (ok)
        filter.minKhz = low;
    const double high = m_frq2->text().trimmed().toDouble(&ok);
    if (ok && high > 0)
        filter.maxKhz = high;
    if (!m_profile->currentText().trimmed().isEmpty())
        filter.profile = m_profile->currentText().trimmed();
    QSqlError error;
    // The model's error is read from error, not from setFilter()'s result. Old counts are cleared
    // at once, since the counter shows new ones only when complete.
    m_model->setFilter(filter, &error);
    m_counts->clear();
    m_counter->start(filter);
    m_error->setText(error.isValid() ? m_store.operatorText(error) : QString());
    // Selecting row 0 gives Edit, Delete, Tune and Play an entry right after a search.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, LogTableModel::Station));
    showPlayState();
}

const LogEntry *LogWindow::current() const
{
    // With no current index the row is -1, which entryAt() turns into nullptr.
    return m_model->entryAt(m_grid->currentIndex().row());
}

void LogWindow::editCurrent()
{
    const LogEntry *e = current();
    if (!e)
        return;
    // Refreshed only when the dialog is accepted, which rereads both the page and the counts after
    // the edit.
    LogEntryDialog dialog(m_log, *e, {}, this);
    if (dialog.exec() == QDialog::Accepted)
        refresh();
}

void LogWindow::deleteCurrent()
{
    const LogEntry *e = current();
    if (!e || m_dialogs.msgBox(this, deleteQuestion(*e), Dialogs::YesNo) != Dialogs::Yes)
        return;
    QSqlError error;
    // e points into the model's rows, so it is used only before refresh(), which replaces them.
    m_log.remove(e->number, &error);
    if (error.isValid())
        m_error->setText(m_store.operatorText(error));
    refresh();
}

void LogWindow::tuneCurrent()
{
    const LogEntry *e = current();
    // Does nothing without a tune callback. The frequency is passed as the same text the grid
    // shows.
    if (e && m_tune)
        m_tune(logbook::frequencyText(e->frequencyKhz), e->mode);
}

QString LogWindow::recordingFile(const LogEntry &entry)
{
    // The path comes from the entry's recording field and the recordings folder of the entry's own
    // profile.
    return logbook::recordingPath(entry.recording, audio::recordingsFolder(entry.profile));
}

void LogWindow::playCurrent()
{
    // While something plays, the button stops it, whatever row is current.
    if (m_player->isPlaying()) {
        m_player->stop();
        return;
    }
    const LogEntry *e = current();
    if (!e)
        return;
    const QString file = recordingFile(*e);
    // A file that is not there is not played; showPlayState() then says why.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        showPlayState();
        return;
    }
    m_player->play(file);
    showPlayState();
}

// What "Play" can do now: stop what plays, play the current entry's
// recording, or nothing, and why.
void LogWindow::showPlayState()
{
    if (m_player->isPlaying()) {
        m_play->setText(QStringLiteral("Sto&p"));
        m_playAction->setText(QStringLiteral("Stop"));
        m_play->setEnabled(true);
        m_playAction->setEnabled(true);
        m_playState->setText(QStringLiteral("Playing %1").arg(QFileInfo(m_player->playingPath()).fileName()));
        return;
    }
    m_play->setText(QStringLiteral("&Play"));
    m_playAction->setText(QStringLiteral("Play"));
    const LogEntry *e = current();
    QString why;
    // No entry, or an empty recording field, gives "No recording". A recording whose file is
    // missing names the expected path.
    if (!e || e->recording.isEmpty())
        why = QStringLiteral("No recording");
    else if (!QFileInfo(recordingFile(*e)).isFile())
        why = QStringLiteral("The recording %1 is missing").arg(recordingFile(*e));
    m_play->setEnabled(why.isEmpty());
    m_playAction->setEnabled(why.isEmpty());
    m_play->setToolTip(why);
    // e is never null here, since an empty reason needs an entry.
    m_playState->setText(why.isEmpty() ? QStringLiteral("Recording: %1").arg(e->recording) : why);
}

void LogWindow::saveWidths()
{
    QStringList widths;
    // Widths are stored in twips, as pixels times TwipsPerPixel, and in column order, the form the
    // constructor reads back.
    for (int c = 0; c < LogTableModel::ColumnCount; ++c)
        widths << QStringLiteral("%1 %2").arg(LogTableModel::columnKey(c)).arg(m_grid->columnWidth(c) * TwipsPerPixel);
    INI_WRITE(Section, ColumnWidthsKey, widths.join(u','), m_iniFile);
}

void LogWindow::done(int result)
{
    // Playback stops and widths are saved however the dialog closes, since Close, Escape and the
    // window's close button all end in done().
    m_player->stop();
    saveWidths();
    QDialog::done(result);
}
