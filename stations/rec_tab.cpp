#include "stations/rec_tab.h"

#include "app/inifile.h"
#include "app/numbers.h"
#include "app/velmcode.h"
#include "quickkeys/quick_panel.h"
#include "stations/searchscan.h"
#include "stations/stationresultmodel.h"
#include "stations/scheduleview.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"
#include "ui/largetableview.h"
#include "ui/twips.h"
#include "ui/updown.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSqlRecord>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTableView>

#include <cmath>
#include <limits>

namespace {

const QString Section = QStringLiteral("SEARCH DB");
const QString SettingMode = QStringLiteral("setting");
const QString NumberField = QStringLiteral("Number");
const QString NameField = QStringLiteral("NAME");
const QString DeleteQuestion = QStringLiteral("Diese Station löschen :");

// Window layout in twips: client area, grid, buttons, check box, panel.
constexpr int ClientWidth = 8730, ClientHeight = 3645;
// Below the old window: the "on the air now" box and the schedule of the
// row under the cursor.
constexpr int ScheduleStripHeight = 1530;
constexpr int ButtonWidth = 1365, ButtonHeight = 525;

// A stored position further out than this cannot be a screen position; it
// is held there so that the pixel conversion cannot overflow.
constexpr double MaxPositionTwips = 1.5e6;

// A push button that breaks its caption into lines where it is wider than
// the button, as the layout's captions ("&Diese Station einstellen" on a
// button 91 pixels wide) were drawn. text() stays the caption as given, so
// access keys, accessibility and tests see the exact text.
class WrappingButton : public QPushButton
{
public:
    WrappingButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);

        int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        const QRect contents =
            style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.drawItemText(contents, flags, option.palette, isEnabled(), caption,
                             QPalette::ButtonText);
    }
};

// The rounded number of twips in a stored position (0 when there is none).
qint64 storedTwips(const QString &text)
{
    const double value = num::val(text);
    if (!std::isfinite(value))
        return 0;
    return std::llround(qBound(-MaxPositionTwips, value, MaxPositionTwips));
}

QString onOff(bool ticked)
{
    return ticked ? QStringLiteral("ON") : QStringLiteral("OFF");
}

int twipsToPixels(qint64 value)
{
    return int(std::llround(double(value) / TwipsPerPixel));
}

// The grid's column widths as VELM.INI keeps them: each shown column's name
// and width in twips, "NAME 2250,FREQUENCY 1125,...". Unknown names and
// widths that are not positive are passed over when read.
const QString ColumnWidthsKey = QStringLiteral("COLWIDTHS");
constexpr int NameColumnWidth = 110;   // pixels, until the operator sets another

QHash<QString, int> columnWidthsFromText(const QString &text)
{
    QHash<QString, int> widths;
    for (const QString &entry : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.simplified().split(u' ');
        const qint64 twips = parts.size() == 2 ? storedTwips(parts.at(1)) : 0;
        if (twips > 0)
            widths.insert(parts.at(0).toUpper(), std::max(1, twipsToPixels(twips)));
    }
    return widths;
}

} // namespace

REC_TAB::REC_TAB(VelmCode &values, Dialogs &dialogs, StationStore &store, QWidget *parent)
    : QDialog(parent), m_values(values), m_dialogs(dialogs), m_store(store)
{
    setObjectName(QStringLiteral("REC_TAB"));
    setWindowTitle(QStringLiteral("Database"));
    setFixedSize(twips(ClientWidth), twips(ClientHeight + ScheduleStripHeight));
    createControls();
}

REC_TAB::~REC_TAB()
{
    if (m_loaded)
        Form_Unload();
}

void REC_TAB::showModal(VelmCode &values, Dialogs &dialogs, StationStore &store, QWidget *parent)
{
    REC_TAB window(values, dialogs, store, parent);
    window.Form_Load();
    window.exec();
}

QStringList REC_TAB::gridColumns()
{
    return {QStringLiteral("NAME"),    QStringLiteral("FREQUENCY"),     QStringLiteral("COUNTRY"),
            QStringLiteral("MODE"),    QStringLiteral("BANDWITH"),      QStringLiteral("BFO"),
            QStringLiteral("AGC"),     QStringLiteral("RF_GAIN"),       QStringLiteral("SQUELCH"),
            QStringLiteral("NOISE_BLANKER"), QStringLiteral("DATE")};
}

void REC_TAB::createControls()
{
    auto place = [](QWidget *w, const char *name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(twipsRect(left, top, width, height));
    };
    auto button = [&](QWidget *parent, const char *name, const QString &caption, int left,
                      int top, int width, int height) {
        auto *b = new WrappingButton(caption, parent);
        place(b, name, left, top, width, height);
        // Enter presses the button that has the focus; only where no
        // button has it does Enter press the default button.
        b->setAutoDefault(true);
        return b;
    };
    auto label = [&](QWidget *parent, const char *name, const QString &caption, int left,
                     int top, int width, int height) {
        auto *l = new QLabel(caption, parent);
        place(l, name, left, top, width, height);
        return l;
    };
    auto field = [&](QWidget *parent, const char *name, int left, int top, int width,
                     int height) {
        auto *e = new QLineEdit(parent);
        place(e, name, left, top, width, height);
        e->setTextMargins(0, 0, 0, 0);
        return e;
    };
    auto combo = [&](QWidget *parent, const char *name, int left, int top, int width,
                     int height) {
        auto *c = new QComboBox(parent);
        place(c, name, left, top, width, height);
        c->setEditable(true);
        // The criterion is whatever text is in the box. Typed text is not
        // added to the list, and there is no completion: Enter while typing
        // must reach the default button, which an inline completion would
        // take for itself.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCompleter(nullptr);
        return c;
    };
    auto check = [&](QWidget *parent, const char *name, const QString &caption, int left,
                     int top, int width, int height) {
        auto *c = new QCheckBox(caption, parent);
        place(c, name, left, top, width, height);
        return c;
    };
    auto spinner = [&](QWidget *parent, const char *name, QLineEdit *buddy) {
        auto *u = new UpDown(Qt::Vertical, parent);
        u->setObjectName(QLatin1String(name));
        u->setGeometry(buddy->geometry().right() + 1, buddy->y(), 16, buddy->height());
        u->setRange(0, 1000000000);
        u->setBuddy(buddy);
        return u;
    };

    // Created in tab order: grid, actions, criteria.
    m_model = new StationResultModel(m_store, this);
    m_DBGrid1 = new LargeTableView(this);
    place(m_DBGrid1, "DBGrid1", 90, 30, 5055, 3585);
    m_DBGrid1->setModel(m_model);
    m_DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_DBGrid1->setTabKeyNavigation(false);
    m_DBGrid1->setWordWrap(false);
    m_DBGrid1->setCornerButtonEnabled(false);
    m_DBGrid1->verticalHeader()->hide();
    m_DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_DBGrid1->verticalHeader()->setDefaultSectionSize(m_DBGrid1->fontMetrics().height() + 4);
    // A header click would select a whole column; the grid has one current
    // cell and nothing else.
    m_DBGrid1->horizontalHeader()->setSectionsClickable(false);
    m_DBGrid1->horizontalHeader()->setDefaultSectionSize(75);

    m_Command_setthisstation = button(this, "Command_setthisstation",
                                      QStringLiteral("&Diese Station einstellen"), 5190, 30,
                                      ButtonWidth, ButtonHeight);
    m_Command_setthisstation->setAutoDefault(true);
    m_Command_setthisstation->setDefault(true);
    m_Command6 = button(this, "Command6", QStringLiteral("&Quick key"), 6600, 30, ButtonWidth,
                        ButtonHeight);
    m_Command_cancel = button(this, "Command_cancel", QStringLiteral("&Zurück"), 5190, 600,
                              ButtonWidth, ButtonHeight);
    m_Command_DELETE = button(this, "Command_DELETE", QStringLiteral("&Löschen"), 6600, 600,
                              ButtonWidth, ButtonHeight);
    // The check box ends before the column of "Liste &scannen".
    m_SCAN_LOOK = check(this, "SCAN_LOOK", QStringLiteral("Click && &Tune"), 5190, 1200,
                        ButtonWidth, 315);
    m_Command_scanlist = button(this, "Command_scanlist", QStringLiteral("Liste &scannen"), 6600,
                                1200, ButtonWidth, ButtonHeight);
    m_Command_scanlist->setEnabled(false);

    // The criteria panel; positions inside it are relative to it.
    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    place(panel, "Picture1", 5160, 2010, 3525, 1575);
    m_Picture1 = panel;
    m_Label5 = label(panel, "Label5", QStringLiteral("Station suchen"), 75, 90, 1650, 255);
    m_Command1 = button(panel, "Command1", QStringLiteral("S&uchen"), 1860, 45, 1590, 345);

    m_Label1 = label(panel, "Label1", QStringLiteral("FRQ1"), 75, 495, 510, 255);
    m_FRQ1 = field(panel, "FRQ1", 585, 450, 960, 300);
    m_UpDown1 = spinner(panel, "UpDown1", m_FRQ1);
    m_Label3 = label(panel, "Label3", QStringLiteral("Land"), 1830, 495, 450, 255);
    m_COUNTRY = combo(panel, "COUNTRY", 2280, 435, 1170, 330);

    m_Label2 = label(panel, "Label2", QStringLiteral("FRQ2"), 75, 855, 510, 255);
    m_FRQ2 = field(panel, "FRQ2", 585, 810, 960, 300);
    m_UpDown2 = spinner(panel, "UpDown2", m_FRQ2);
    m_Label4 = label(panel, "Label4", QStringLiteral("Mode"), 1830, 855, 450, 255);
    m_MODE = combo(panel, "MODE", 2280, 795, 1170, 330);

    m_PRZED = check(panel, "PRZED", QStringLiteral("..."), 60, 1200, 540, 300);
    m_SE_NAME = field(panel, "SE_NAME", 600, 1200, 2190, 300);
    m_PO = check(panel, "PO", QStringLiteral("...."), 2835, 1200, 630, 300);

    // Each field is named by its caption. A combo box is named by its
    // current text on this platform, so its edit field carries the caption.
    for (const auto &[caption, field] : {std::pair<QLabel *, QWidget *>{m_Label1, m_FRQ1},
                                         {m_Label2, m_FRQ2}, {m_Label3, m_COUNTRY}, {m_Label4, m_MODE}}) {
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
        if (auto *box = qobject_cast<QComboBox *>(field); box && box->lineEdit())
            box->lineEdit()->setAccessibleName(caption->text());
    }
    m_SE_NAME->setAccessibleName(QStringLiteral("Station name"));
    m_PRZED->setAccessibleDescription(QStringLiteral("Any text in front of the name"));
    m_PO->setAccessibleDescription(QStringLiteral("Any text behind the name"));

    m_CHK_ONAIR = check(this, "CHK_ONAIR", QStringLiteral("Jetzt auf Sendung"), 5190, 3690, 3495, 285);
    m_CHK_ONAIR->setAccessibleDescription(QStringLiteral("Only stations on the air now"));
    m_SCHEDULE = new ScheduleView(this);
    place(m_SCHEDULE, "SCHEDULE", 90, 3690, 5055, 1455);

    // Handlers, connected explicitly.
    connect(m_Command1, &QPushButton::clicked, this, &REC_TAB::Command1_Click);
    connect(m_Command_setthisstation, &QPushButton::clicked, this,
            &REC_TAB::Command_setthisstation_Click);
    connect(m_DBGrid1, &QAbstractItemView::doubleClicked, this,
            &REC_TAB::Command_setthisstation_Click);
    connect(m_Command6, &QPushButton::clicked, this, &REC_TAB::Command6_Click);
    connect(m_Command_DELETE, &QPushButton::clicked, this, &REC_TAB::Command_DELETE_Click);
    connect(m_Command_cancel, &QPushButton::clicked, this, &REC_TAB::Command_cancel_Click);
    connect(m_Command_scanlist, &QPushButton::clicked, this, &REC_TAB::Command_scanlist_Click);
    connect(m_DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (current.isValid())
                    m_lastColumn = current.column();
                if (current.row() != previous.row() || !current.isValid())
                    showSchedule();
                if (!m_positioning)
                    DBGrid1_RowColChange(previous.row(), previous.column());
            });
}

// --- Lifecycle ------------------------------------------------------------

void REC_TAB::Form_Load()
{
    m_loaded = true;
    m_activationPending = true;
    m_SCAN_LOOK->setChecked(false);

    QSqlError listError;
    openDataSources(&listError);

    const QString &ini = m_values.INI_FILE;
    m_FRQ1->setText(INI_READ(Section, QStringLiteral("FRQ1"), QStringLiteral("0"), ini));
    m_FRQ2->setText(INI_READ(Section, QStringLiteral("FRQ2"), QStringLiteral("0"), ini));
    m_COUNTRY->setEditText(INI_READ(Section, QStringLiteral("COUNTRY"), QString(), ini));
    m_MODE->setEditText(INI_READ(Section, QStringLiteral("MODE"), QString(), ini));
    m_SE_NAME->setText(INI_READ(Section, QStringLiteral("NAME"), QString(), ini));
    m_PRZED->setChecked(INI_READ(Section, QStringLiteral("TXT1"), QString(), ini).toUpper()
                        == QLatin1String("ON"));
    m_PO->setChecked(INI_READ(Section, QStringLiteral("TXT2"), QString(), ini).toUpper()
                     == QLatin1String("ON"));
    m_CHK_ONAIR->setChecked(INI_READ(Section, QStringLiteral("ONAIR"), QString(), ini).toUpper()
                            == QLatin1String("ON"));

    m_storedWidths = columnWidthsFromText(INI_READ(Section, ColumnWidthsKey, QString(), ini));

    // The first search, as "S&uchen" runs it. The pick lists read the same
    // file, so when both fail the operator hears about it once.
    m_lastSearch = criteriaFromControls();
    if (runLastSearch(storedStation()) && listError.isValid())
        showEngineError(QStringLiteral("The lists of countries and modes could not be read."),
                        listError);

    m_placedLeftTwips =
        storedTwips(INI_READ(Section, QStringLiteral("FORMLEFT"), QString(), ini));
    m_placedTopTwips = storedTwips(INI_READ(Section, QStringLiteral("FORMTOP"), QString(), ini));
    m_placedAt = QPoint(twipsToPixels(m_placedLeftTwips), twipsToPixels(m_placedTopTwips));
    // An explicit position also keeps the dialog from centring itself over
    // the main window when it is shown.
    move(m_placedAt);
}

// The station stored as ACTREC. Record numbers are whole numbers: "12.5"
// names none, as the "Number=" criterion would find none.
std::optional<qint64> REC_TAB::storedStation() const
{
    const double wanted = num::val(
        INI_READ(Section, QStringLiteral("ACTREC"), QStringLiteral("0"), m_values.INI_FILE));
    if (std::isfinite(wanted) && std::floor(wanted) == wanted && std::fabs(wanted) < 9.0e18)
        return qint64(wanted);
    return std::nullopt;
}

void REC_TAB::Form_Activate()
{
    int row = -1;
    if (const std::optional<qint64> wanted = storedStation())
        row = findRow(*wanted);

    // Without a match the cursor stays where it is: on the first row after
    // a search, on the operator's row after the quick key panel.
    if (row >= 0)
        makeCurrent(row);
    else if (!m_DBGrid1->currentIndex().isValid() && m_model->rowCount() > 0)
        makeCurrent(0);
    m_DBGrid1->viewport()->update();
}

void REC_TAB::Form_Unload()
{
    m_loaded = false;
    const QString &ini = m_values.INI_FILE;
    // A window that was not moved writes back the twips it read, so the
    // stored position does not drift by the pixel rounding at each opening.
    const QPoint at = pos();
    const qint64 left =
        at.x() == m_placedAt.x() ? m_placedLeftTwips : qint64(at.x()) * TwipsPerPixel;
    const qint64 top =
        at.y() == m_placedAt.y() ? m_placedTopTwips : qint64(at.y()) * TwipsPerPixel;
    INI_WRITE(Section, QStringLiteral("FORMLEFT"), QString::number(left), ini);
    INI_WRITE(Section, QStringLiteral("FORMTOP"), QString::number(top), ini);
    INI_WRITE(Section, QStringLiteral("FRQ1"), m_FRQ1->text(), ini);
    INI_WRITE(Section, QStringLiteral("FRQ2"), m_FRQ2->text(), ini);
    INI_WRITE(Section, QStringLiteral("COUNTRY"), m_COUNTRY->currentText(), ini);
    INI_WRITE(Section, QStringLiteral("MODE"), m_MODE->currentText(), ini);
    INI_WRITE(Section, QStringLiteral("NAME"), m_SE_NAME->text(), ini);
    INI_WRITE(Section, QStringLiteral("TXT1"), onOff(m_PRZED->isChecked()), ini);
    INI_WRITE(Section, QStringLiteral("TXT2"), onOff(m_PO->isChecked()), ini);
    INI_WRITE(Section, QStringLiteral("ONAIR"), onOff(m_CHK_ONAIR->isChecked()), ini);
    // With no current row (an empty result) the station stored last time
    // stays the one to return to.
    if (const std::optional<qint64> number = currentNumber())
        storeCurrentStation(ini, *number);
    // The widths the operator gave the columns, for the next opening; a
    // grid without columns (a failed search) leaves the stored ones.
    const QString widths = columnWidthsText();
    if (!widths.isEmpty())
        INI_WRITE(Section, ColumnWidthsKey, widths, ini);
}

QString REC_TAB::columnWidthsText() const
{
    const QSqlRecord record = m_model->record();
    const QHeaderView *header = m_DBGrid1->horizontalHeader();
    QStringList entries;
    for (const QString &name : gridColumns()) {
        const int logical = record.indexOf(name);
        if (logical >= 0)
            entries << QStringLiteral("%1 %2").arg(name).arg(qint64(header->sectionSize(logical)) * TwipsPerPixel);
    }
    return entries.join(u',');
}

void REC_TAB::storeCurrentStation(const QString &iniFile, qint64 number)
{
    INI_WRITE(Section, QStringLiteral("ACTREC"), QString::number(number), iniFile);
}

void REC_TAB::done(int result)
{
    if (m_loaded)
        Form_Unload();
    QDialog::done(result);
}

void REC_TAB::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (!m_loaded)
            Form_Load();
        if (m_activationPending) {
            m_activationPending = false;
            Form_Activate();
        }
    }
    QDialog::showEvent(event);
}

void REC_TAB::closeEvent(QCloseEvent *event)
{
    // Also a window that is loaded but not shown stores its state when it
    // is closed; for a shown one the base class goes on through done().
    if (m_loaded)
        Form_Unload();
    QDialog::closeEvent(event);
}

void REC_TAB::keyPressEvent(QKeyEvent *event)
{
    // Esc presses the cancel button, as Enter presses the default one.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_Command_cancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- Handlers -------------------------------------------------------------

void REC_TAB::Command1_Click()
{
    m_lastSearch = criteriaFromControls();
    runLastSearch(std::nullopt);
}

void REC_TAB::Command_setthisstation_Click()
{
    if (currentCellText().trimmed().isEmpty())
        return;
    const std::optional<qint64> number = currentNumber();
    if (!number)
        return;
    callSetStation(*number);
    close();
}

void REC_TAB::Command6_Click()
{
    if (currentCellText().trimmed().isEmpty())
        return;
    const std::optional<qint64> number = currentNumber();
    // A quick key holds a 32-bit record number; a larger one cannot go on
    // a key at all.
    if (!number || *number < std::numeric_limits<qint32>::min()
        || *number > std::numeric_limits<qint32>::max())
        return;
    QUICK_PANEL::showModal(m_values, m_dialogs, this, SettingMode, qint32(*number),
                           currentName());
    // The panel was the active window; this one is active again now.
    Form_Activate();
}

void REC_TAB::Command_DELETE_Click()
{
    const QString text = currentCellText();
    if (text.trimmed().isEmpty())
        return;
    const std::optional<qint64> number = currentNumber();
    if (!number)
        return;
    if (m_dialogs.msgBox(this, DeleteQuestion + text + u'?', Dialogs::YesNo) != Dialogs::Yes)
        return;

    QSqlError error;
    m_store.deleteStation(*number, &error);
    if (error.isValid()) {
        showEngineError(QStringLiteral("The station could not be deleted."), error);
        return;
    }
    // The same search again, with the cursor on the first row of the new
    // result.
    runLastSearch(std::nullopt);
}

void REC_TAB::Command_cancel_Click()
{
    close();
}

void REC_TAB::Command_scanlist_Click()
{
    if (m_numberColumn < 0 || m_model->rowCount() == 0)
        return;
    // The scan reads the search's result from the engine as it goes, from
    // the current row on; the grid's pages play no part in it.
    const int currentRow = m_DBGrid1->currentIndex().row();
    const std::optional<ResultKey> first =
        currentRow >= 0 ? m_model->keyAt(currentRow) : std::nullopt;
    const StationScanList list = searchScanList(m_store, m_lastSearch, first);
    // A result of stations on the air passes over those gone off the air
    // by the time their turn comes.
    if (QObject *form = m_values.CALLING_FORM.data())
        QMetaObject::invokeMethod(form, "scan_station_list", Qt::QueuedConnection,
                                  Q_ARG(StationScanList, list), Q_ARG(bool, m_lastSearch.onAirNow));
    close();
}

void REC_TAB::DBGrid1_RowColChange(int lastRow, int lastCol)
{
    Q_UNUSED(lastRow);
    if (m_model->rowCount() < 1)
        return;
    const QModelIndex current = m_DBGrid1->currentIndex();
    if (!current.isValid() || current.column() != lastCol)
        return;
    if (!m_SCAN_LOOK->isChecked())
        return;
    if (const std::optional<qint64> number = currentNumber())
        callSetStation(*number);
}

// --- Current row ----------------------------------------------------------

QString REC_TAB::currentCellText() const
{
    const QModelIndex current = m_DBGrid1->currentIndex();
    return current.isValid() ? m_model->data(current, Qt::DisplayRole).toString() : QString();
}

std::optional<qint64> REC_TAB::currentNumber() const
{
    const QModelIndex current = m_DBGrid1->currentIndex();
    if (!current.isValid() || m_numberColumn < 0)
        return std::nullopt;
    const QVariant value =
        m_model->data(m_model->index(current.row(), m_numberColumn), Qt::EditRole);
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (value.isNull() || !ok)
        return std::nullopt;
    return number;
}

QString REC_TAB::currentName() const
{
    const QModelIndex current = m_DBGrid1->currentIndex();
    if (!current.isValid() || m_nameColumn < 0)
        return QString();
    return m_model->data(m_model->index(current.row(), m_nameColumn), Qt::EditRole).toString();
}

// --- Data -----------------------------------------------------------------

void REC_TAB::showSchedule()
{
    QList<ScheduleLine> lines;
    if (const std::optional<qint64> number = currentNumber()) {
        QSqlError error;
        // The grid's own read reports the engine's troubles.
        lines = stationSchedule(m_store, *number, &error);
    }
    m_SCHEDULE->showLines(lines);
    // "Jetzt auf Sendung" finds nothing out of season: the view says why.
    if (lines.isEmpty() && m_lastSearch.onAirNow && m_store.isOpen()) {
        if (const QString note = scheduleSeasonNote(m_store, m_lastSearch.onAirAt); !note.isEmpty())
            m_SCHEDULE->showNote(note);
    }
}

SearchCriteria REC_TAB::criteriaFromControls() const
{
    SearchCriteria criteria;
    criteria.frq1 = m_FRQ1->text();
    criteria.frq2 = m_FRQ2->text();
    criteria.name = m_SE_NAME->text();
    criteria.przed = m_PRZED->isChecked();
    criteria.po = m_PO->isChecked();
    criteria.country = m_COUNTRY->currentText();
    criteria.mode = m_MODE->currentText();
    criteria.onAirNow = m_CHK_ONAIR->isChecked();
    criteria.onAirAt = m_clock();
    return criteria;
}

void REC_TAB::openDataSources(QSqlError *listError)
{
    // A database that could not be reached at start gets another try from
    // the store itself.
    QSqlError error;
    const QStringList countries = m_store.distinctCountries(&error);
    if (error.isValid())
        *listError = error;
    const QStringList modes = m_store.distinctModes(&error);
    if (error.isValid() && !listError->isValid())
        *listError = error;

    auto fill = [](QComboBox *box, const QStringList &items) {
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(-1);
    };
    fill(m_COUNTRY, countries);
    fill(m_MODE, modes);
}

// Runs the last search into the grid, with the cursor on the station
// locate when it is in the result and on the first row otherwise.
bool REC_TAB::runLastSearch(std::optional<qint64> locate)
{
    QSqlError error;
    {
        QScopedValueRollback<bool> positioning(m_positioning, true);
        QList<int> widths;
        QHeaderView *header = m_DBGrid1->horizontalHeader();
        for (int column = 0; column < m_model->columnCount(); ++column)
            widths << header->sectionSize(column);

        if (!m_model->setSearch(m_lastSearch, locate, &error)) {
            m_numberColumn = m_nameColumn = -1;
        } else {
            layoutColumns(widths);
            const int row = locate ? m_model->rowOf(*locate) : -1;
            makeCurrent(row >= 0 ? row : 0);
        }
    }
    m_Command_scanlist->setEnabled(m_model->rowCount() > 0);
    showSchedule();
    if (error.isValid()) {
        showEngineError(QStringLiteral("The search could not be run."), error);
        return false;
    }
    return true;
}

void REC_TAB::layoutColumns(const QList<int> &keptWidths)
{
    const QSqlRecord record = m_model->record();
    QHeaderView *header = m_DBGrid1->horizontalHeader();
    const QStringList shown = gridColumns();
    m_numberColumn = record.indexOf(NumberField);
    m_nameColumn = record.indexOf(NameField);

    // A table brought over from elsewhere may order its columns otherwise
    // or carry more of them: the grid shows its eleven by name.
    for (int column = 0; column < record.count(); ++column)
        header->setSectionHidden(column,
                                 !shown.contains(record.fieldName(column), Qt::CaseInsensitive));
    int visual = 0;
    for (const QString &name : shown) {
        const int logical = record.indexOf(name);
        if (logical < 0)
            continue;
        header->moveSection(header->visualIndex(logical), visual++);
        m_model->setHeaderData(logical, Qt::Horizontal, name);
    }

    if (keptWidths.size() == record.count()) {
        for (int column = 0; column < record.count(); ++column)
            header->resizeSection(column, keptWidths.at(column));
    } else {
        // The first result of an opening: the widths kept from the last one.
        for (const QString &name : shown) {
            const int logical = record.indexOf(name);
            const int width = m_storedWidths.value(name, name == NameField ? NameColumnWidth : 0);
            if (logical >= 0 && width > 0)
                header->resizeSection(logical, width);
        }
    }
}

// The column the cursor moves in: the current one, else the one it was in
// last, else NAME (the column Number before it is hidden).
int REC_TAB::currentColumn() const
{
    const QModelIndex current = m_DBGrid1->currentIndex();
    if (current.isValid())
        return current.column();
    const int columns = m_model->columnCount();
    if (m_lastColumn >= 0 && m_lastColumn < columns && !m_DBGrid1->isColumnHidden(m_lastColumn))
        return m_lastColumn;
    if (m_nameColumn >= 0)
        return m_nameColumn;
    return m_DBGrid1->horizontalHeader()->logicalIndex(0);
}

// Makes row (or the last row, when the result is shorter) the current one;
// none when the result is empty.
void REC_TAB::makeCurrent(int row)
{
    QScopedValueRollback<bool> positioning(m_positioning, true);
    if (row < 0 || m_model->rowCount() == 0) {
        m_DBGrid1->setCurrentIndex(QModelIndex());
        return;
    }
    row = qMin(row, m_model->rowCount() - 1);
    const QModelIndex index = m_model->index(row, currentColumn());
    m_DBGrid1->setCurrentIndex(index);
    m_DBGrid1->scrollTo(index);
}

// The row of the result holding that record number, or -1. The grid
// counts the rows before it; none of them is read.
int REC_TAB::findRow(qint64 number)
{
    if (m_numberColumn < 0)
        return -1;
    return m_model->rowOf(number);
}

void REC_TAB::callSetStation(qint64 number)
{
    // The caller is reached by name, like any window that opened this one.
    if (QObject *form = m_values.CALLING_FORM.data())
        QMetaObject::invokeMethod(form, "set_station", Qt::DirectConnection,
                                  Q_ARG(QString, QString::number(number)));
}

void REC_TAB::showEngineError(const QString &what, const QSqlError &error)
{
    m_dialogs.msgBox(this, what + QStringLiteral("\n\n") + m_store.operatorText(error),
                     Dialogs::OkOnly);
}
