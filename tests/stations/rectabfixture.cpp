/*
 * Fixture for the station window REC_TAB: setUp places VELM.INI and VELM.MDB in a fresh temporary
 * directory and points the shared values at them and at a recording form, the insert helpers fill
 * the RECEIVE table through SqlFile, and openStore and openWindow create the StationStore and a
 * window over it. The remaining helpers type search criteria into the window's fields and read
 * names and record numbers from its result model. tearDown destroys the window before the store
 * and the store before the directory, since the window uses the store and the store's file lies in
 * that directory.
 */
#include "rectabfixture.h"

void RecTabFixture::useProgramFont()
{
    // A fixed application font means every widget made afterwards measures its text with the same
    // font.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);
}

void RecTabFixture::setUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_values = VelmCode();
    m_values.INI_FILE = m_dir->filePath(QStringLiteral("VELM.INI"));
    m_values.MDB_FILE = m_dir->filePath(QStringLiteral("VELM.MDB"));
    // Calls the window makes on its calling form are recorded in m_form; setUp empties that record
    // for each test.
    m_values.CALLING_FORM = &m_form;
    m_dialogs = ScriptedDialogs();
    m_form.calls.clear();
}

void RecTabFixture::tearDown()
{
    m_window.reset();
    m_store.reset();
    m_dir.reset();
}

void RecTabFixture::insertStations()
{
    SqlFile file(m_values.MDB_FILE);
    // Every exec here must return an invalid value for its check to pass, first for creating the
    // table and then for each insert.
    QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
    // A null pointer becomes a null string value, so the column holds NULL rather than an empty
    // string.
    auto text = [](const char *s) {
        return s ? QVariant(QString::fromUtf8(s)) : QVariant(QMetaType(QMetaType::QString));
    };
    for (const Station &s : Stations) {
        // A negative frequency marks a station without one and is stored as a NULL double.
        const QVariant frequency = s.frequency < 0 ? QVariant(QMetaType(QMetaType::Double))
                                                   : QVariant(s.frequency);
        // BFO stays NULL in every row: an empty cell in a row with a name.
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE, "
                                          "BANDWITH, AGC, RF_GAIN, SQUELCH, NOISE_BLANKER, DATE) "
                                          "VALUES (?, ?, ?, ?, '6', 'FAST', '10', 'OFF', 'ON', "
                                          "'01.02.2003')"),
                           {text(s.name), frequency, text(s.country), text(s.mode)})
                     .isValid());
    }
}

void RecTabFixture::insertFillers(int count)
{
    SqlFile file(m_values.MDB_FILE);
    // All filler rows go in one transaction; with a count of 0 an empty transaction is committed.
    QVERIFY(file.db().transaction());
    for (int i = 0; i < count; ++i) {
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE) "
                                          "VALUES (?, ?, 'Filler', 'AM')"),
                           {QStringLiteral("Filler %1").arg(i), 20000 + i})
                     .isValid());
    }
    QVERIFY(file.db().commit());
}

bool RecTabFixture::openStore(int busyTimeoutMs)
{
    // Replaces any store opened before; the result is whatever open returns for the given busy
    // timeout.
    m_store = std::make_unique<StationStore>();
    StationStore::Options options;
    options.busyTimeoutMs = busyTimeoutMs;
    return m_store->open(m_values.MDB_FILE, options);
}

REC_TAB *RecTabFixture::openWindow()
{
    // Without a store one is opened with the default timeout; whether it opened is not checked
    // here.
    if (!m_store)
        openStore();
    m_window = std::make_unique<REC_TAB>(m_values, m_dialogs, *m_store);
    m_window->show();
    return m_window.get();
}

void RecTabFixture::enterCriteria(REC_TAB &w, const Criteria &c)
{
    // Only fills the fields; no search is started.
    w.FRQ1()->setText(c.frq1);
    w.FRQ2()->setText(c.frq2);
    w.SE_NAME()->setText(c.name);
    w.PRZED()->setChecked(c.przed);
    w.PO()->setChecked(c.po);
    w.COUNTRY()->setEditText(c.country);
    w.MODE()->setEditText(c.mode);
}

QStringList RecTabFixture::allNames(REC_TAB &w)
{
    StationResultModel *model = w.result();
    const int name = column(w, QStringLiteral("NAME"));
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, name).data().toString();
    // Sorted, so checks do not depend on the order of the result rows.
    names.sort();
    return names;
}

int RecTabFixture::column(REC_TAB &w, const QString &name)
{
    return w.result()->record().indexOf(name);
}

qint64 RecTabFixture::numberAt(REC_TAB &w, int row)
{
    // EditRole gives the raw record number instead of the displayed text.
    return w.result()->index(row, column(w, QStringLiteral("Number"))).data(Qt::EditRole).toLongLong();
}

int RecTabFixture::rowOf(REC_TAB &w, qint64 number)
{
    StationResultModel *model = w.result();
    // Scans the rows in order and gives -1 when no row holds the number; the row count is read
    // again at each step.
    for (int row = 0;; ++row) {
        if (row >= model->rowCount())
            return -1;
        if (numberAt(w, row) == number)
            return row;
    }
}

// Moves the grid's current cell the way a click would.
void RecTabFixture::moveTo(REC_TAB &w, int row, const QString &columnName)
{
    w.DBGrid1()->setCurrentIndex(w.result()->index(row, column(w, columnName)));
}

// --- Layout ---------------------------------------------------------------
