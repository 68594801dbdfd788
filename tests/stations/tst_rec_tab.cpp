/*
 * Drives the search window REC_TAB through RecTabFixture, which supplies settings values, a dialog
 * recorder, the station store, a form that records the station numbers it is asked to tune, and
 * helpers to insert the fixture stations, open the window and read or write the ini file. The
 * tests check the fixed layout in twips, that every caption fits, what the first opening shows,
 * the grid's columns and painted values, search results for each criterion, the spin arrows, what
 * each way of closing stores and restores, and how a stored window position is read and written
 * back. Most tests insert the stations before opening the window so it reads them on opening.
 */
#include "rectabfixture.h"

// The search window's layout, its grid of stored values, the search and its
// settings: that the window's controls, settings and buttons reach the
// statement builder (which has tests of its own) and the store as they
// should.
class TestRecTab : public QObject, protected RecTabFixture
{
    Q_OBJECT

private slots:
    // Sets the program's font once, so every size check measures the same type.
    void initTestCase() { useProgramFont(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void layout_data();
    void layout();
    void captionsFit();
    void firstOpening();
    void gridShowsStoredValues();
    void gridOfImportedTable();
    void search_data();
    void search();
    void spinners_data();
    void spinners();
    void closeAndReopen_data();
    void closeAndReopen();
    void position_data();
    void position();
};

void TestRecTab::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // twipsRect converts twips to pixels; the position rows show 15 twips to a pixel, since
    // FORMLEFT 1500 opens at x 100. A null rect checks the caption only. A rect with zero size
    // checks the top-left corner and that the control lies inside the window.
    QTest::addColumn<QRect>("rect"); // in twips; a zero size: only the position is given

    QTest::newRow("grid") << "DBGrid1" << "" << QRect(90, 30, 5055, 3585);
    QTest::newRow("set this station") << "Command_setthisstation" << "&Diese Station einstellen"
                                      << QRect(5190, 30, 1365, 525);
    QTest::newRow("quick key") << "Command6" << "&Quick key" << QRect(6600, 30, 1365, 525);
    QTest::newRow("back") << "Command_cancel" << "&Zurück" << QRect(5190, 600, 1365, 525);
    QTest::newRow("delete") << "Command_DELETE" << "&Löschen" << QRect(6600, 600, 1365, 525);
    // A doubled && shows one literal ampersand, while a single & marks the mnemonic letter.
    QTest::newRow("click and tune") << "SCAN_LOOK" << "Click && &Tune" << QRect(5190, 1200, 0, 0);
    QTest::newRow("panel") << "Picture1" << "" << QRect(5160, 2010, 3525, 1575);
    QTest::newRow("panel title") << "Label5" << "Station suchen" << QRect();
    QTest::newRow("search") << "Command1" << "S&uchen" << QRect();
    QTest::newRow("FRQ1 label") << "Label1" << "FRQ1" << QRect();
    QTest::newRow("FRQ2 label") << "Label2" << "FRQ2" << QRect();
    QTest::newRow("country label") << "Label3" << "Land" << QRect();
    QTest::newRow("mode label") << "Label4" << "Mode" << QRect();
    QTest::newRow("wildcard in front") << "PRZED" << "..." << QRect();
    QTest::newRow("wildcard behind") << "PO" << "...." << QRect();
    // Below the old window: the on-air box and the station's schedule.
    QTest::newRow("on the air now") << "CHK_ONAIR" << "Jetzt auf Sendung" << QRect(5190, 3690, 3495, 285);
    QTest::newRow("schedule") << "SCHEDULE" << "" << QRect(90, 3690, 5055, 1455);
}

void TestRecTab::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, rect);

    // Builds the window directly on the fixture's store rather than through openWindow, since only
    // captions and geometry are checked.
    openStore();
    REC_TAB w(m_values, m_dialogs, *m_store);
    QCOMPARE(w.windowTitle(), QStringLiteral("Database"));
    // The old client area and a strip of 1530 twips for the schedule.
    QCOMPARE(w.minimumSize(), QSize(twips(8730), twips(3645 + 1530)));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(w.maximumSize(), w.minimumSize());

    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    // Only buttons and labels carry a caption to compare; other controls are checked by position
    // alone.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), caption);
    else if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), caption);
    if (rect.isNull())
        return;
    if (rect.size().isNull()) {
        QCOMPARE(control->pos(), twipsRect(rect.x(), rect.y(), 0, 0).topLeft());
        QVERIFY(w.rect().contains(control->geometry()));
    } else {
        QCOMPARE(control->geometry(), twipsRect(rect.x(), rect.y(), rect.width(), rect.height()));
    }
}

// Every caption can be read in full at the program's 8-point type, and the
// criteria panel is arranged as the operator knows it.
void TestRecTab::captionsFit()
{
    openStore();
    REC_TAB w(m_values, m_dialogs, *m_store);
    // Shown so that every widget has its real size and style before it is measured.
    w.show();

    // A label or check box fits when its preferred width is no larger than the width it was given.
    for (auto *label : w.findChildren<QLabel *>())
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
    for (auto *box : w.findChildren<QCheckBox *>())
        QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->objectName()));
    // Buttons may wrap their caption, so the style's content rectangle must hold the word-wrapped
    // caption, with the mnemonic & removed.
    for (auto *button : w.findChildren<QPushButton *>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QRect needed = button->fontMetrics().boundingRect(
            contents, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, button->text());
        QVERIFY2(contents.contains(needed), qPrintable(button->objectName()));
    }

    // Every direct child of the criteria panel lies within the panel's contents. Then: the search
    // button sits above FRQ1; each spinner is flush against its box's right edge; country and mode
    // lie right of the spinners; the name field lies between its two wildcard boxes, below
    // everything else.
    QWidget *panel = w.Picture1();
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(panel->contentsRect().contains(child->geometry()), qPrintable(child->objectName()));
    QVERIFY(w.Command1()->geometry().bottom() < w.FRQ1()->y());
    QCOMPARE(w.UpDown1()->x(), w.FRQ1()->geometry().right() + 1);
    QCOMPARE(w.UpDown1()->y(), w.FRQ1()->y());
    QCOMPARE(w.UpDown2()->x(), w.FRQ2()->geometry().right() + 1);
    QVERIFY(w.FRQ1()->geometry().bottom() < w.FRQ2()->y());
    QVERIFY(w.COUNTRY()->x() > w.UpDown1()->geometry().right());
    QVERIFY(w.MODE()->x() > w.UpDown2()->geometry().right());
    QVERIFY(w.COUNTRY()->geometry().bottom() < w.MODE()->y());
    QVERIFY(w.PRZED()->geometry().right() < w.SE_NAME()->x());
    QVERIFY(w.SE_NAME()->geometry().right() < w.PO()->x());
    QVERIFY(w.SE_NAME()->y() > w.FRQ2()->geometry().bottom());
    QVERIFY(w.SE_NAME()->y() > w.MODE()->geometry().bottom());
    // The spinners go up to 1000000000 and act on FRQ1 and FRQ2 as their buddies.
    QCOMPARE(w.UpDown1()->maximum(), 1000000000);
    QCOMPARE(w.UpDown1()->buddy(), w.FRQ1());
    QCOMPARE(w.UpDown2()->buddy(), w.FRQ2());
    w.close();
}

// --- Opening and the grid ---------------------------------------------------

void TestRecTab::firstOpening()
{
    // With no stored settings, the window opens with both bounds at 0, empty text fields, no boxes
    // ticked, at the top-left corner, and shows no dialog.
    insertStations();
    REC_TAB &w = *openWindow();

    QCOMPARE(w.FRQ1()->text(), QStringLiteral("0"));
    QCOMPARE(w.FRQ2()->text(), QStringLiteral("0"));
    QCOMPARE(w.COUNTRY()->currentText(), QString());
    QCOMPARE(w.MODE()->currentText(), QString());
    QCOMPARE(w.SE_NAME()->text(), QString());
    QVERIFY(!w.PRZED()->isChecked());
    QVERIFY(!w.PO()->isChecked());
    QVERIFY(!w.SCAN_LOOK()->isChecked());
    QCOMPARE(w.pos(), QPoint(0, 0));
    QVERIFY(m_dialogs.shown.isEmpty());

    // Lists: every distinct value of the whole table, also of the row
    // that no search finds.
    QStringList countries;
    for (int i = 0; i < w.COUNTRY()->count(); ++i)
        countries << w.COUNTRY()->itemText(i);
    // Seven distinct countries, including ones with non-ASCII letters and a quote.
    QCOMPARE(countries.size(), 7);
    for (const char *c : {"Germany", "Czechia", "UK", "Netherlands", "Ireland", "Österreich", "Côte d'Ivoire"})
        QVERIFY2(countries.contains(QString::fromUtf8(c)), c);
    QStringList modes;
    for (int i = 0; i < w.MODE()->count(); ++i)
        modes << w.MODE()->itemText(i);
    // Sorted because only the set of modes matters here, not their order in the list.
    modes.sort();
    QCOMPARE(modes, (QStringList{"AM", "CW", "FM", "USB"}));

    // The cursor starts on the first row's NAME cell, and the grid holds every station with a
    // frequency, as if searched with both bounds at 0.
    const QModelIndex current = w.DBGrid1()->currentIndex();
    QCOMPARE(current.row(), 0);
    QCOMPARE(current.column(), column(w, QStringLiteral("NAME")));
    QCOMPARE(allNames(w), everyNameWithFrequency());

    // Closing writes the first row's Number as ACTREC, left 0 as FORMLEFT, and OFF for the
    // unticked box as TXT1.
    w.close();
    QCOMPARE(ini(QStringLiteral("ACTREC")), QString::number(numberAt(w, 0)));
    QCOMPARE(ini(QStringLiteral("FORMLEFT")), QStringLiteral("0"));
    QCOMPARE(ini(QStringLiteral("TXT1")), QStringLiteral("OFF"));
}

void TestRecTab::gridShowsStoredValues()
{
    insertStations();
    {
        // The second connection adds a row with a finer frequency. It is closed at the end of the
        // block, before the window opens the file.
        SqlFile file(m_values.MDB_FILE);
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY) "
                                          "VALUES (99, 'Fine tuned', 15000.05)"))
                     .isValid());
    }
    REC_TAB &w = *openWindow();
    QTableView *grid = w.DBGrid1();
    QHeaderView *header = grid->horizontalHeader();

    // Headings are collected in visual order, skipping hidden sections, so they match what the
    // grid shows; the Number column must be among the hidden ones.
    QStringList headings;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            headings << w.result()->headerData(logical, Qt::Horizontal).toString();
    }
    QCOMPARE(headings, REC_TAB::gridColumns());
    QVERIFY(grid->isColumnHidden(column(w, QStringLiteral("Number"))));

    // What the grid paints: the stored value's own text, the same under
    // any locale, with every digit.
    auto cell = [&](qint64 number, const char *name) {
        // Finds the cell by the row holding the given Number and by column name. It then asks the
        // grid's delegate for the text it paints under a German locale, whose decimal separator is
        // a comma, so a point in the result shows the stored value's own text was used.
        const QModelIndex index = w.result()->index(rowOf(w, number), column(w, QLatin1String(name)));
        auto *delegate = qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(index));
        return delegate ? delegate->displayText(index.data(), QLocale(QLocale::German))
                        : QStringLiteral("<no delegate>");
    };
    // 936 shows no decimals, 1008.5 and 15000.05 keep every digit, and a NAME or BFO with no value
    // paints as empty text.
    QCOMPARE(cell(1, "FREQUENCY"), QStringLiteral("936"));
    QCOMPARE(cell(5, "FREQUENCY"), QStringLiteral("1008.5"));
    QCOMPARE(cell(99, "FREQUENCY"), QStringLiteral("15000.05"));
    QCOMPARE(cell(15, "NAME"), QString());
    QCOMPARE(cell(13, "COUNTRY"), QStringLiteral("Österreich"));
    QCOMPARE(cell(1, "BFO"), QString());
    QCOMPARE(cell(1, "DATE"), QStringLiteral("01.02.2003"));

    // The grid can't be edited and selects one cell at a time.
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(grid->selectionMode(), QAbstractItemView::SingleSelection);
    w.close();
}

// A table brought over from elsewhere, with its own column order and a
// column the program does not know: the grid still shows the eleven, in
// order, and the buttons still find each row's Number.
void TestRecTab::gridOfImportedTable()
{
    {
        // The table is made by hand in another column order with an extra REMARK column, before
        // the window opens the file.
        SqlFile file(m_values.MDB_FILE);
        QVERIFY(!file.exec(QStringLiteral(
                    "CREATE TABLE RECEIVE (DATE TEXT, REMARK TEXT, FREQUENCY REAL, NAME TEXT, "
                    "BFO TEXT, MODE TEXT, COUNTRY TEXT, BANDWITH TEXT, AGC TEXT, RF_GAIN TEXT, "
                    "Number INTEGER PRIMARY KEY AUTOINCREMENT, SQUELCH TEXT, NOISE_BLANKER TEXT)"))
                     .isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY, REMARK) "
                                          "VALUES (41, 'Imported', 999, 'note')"))
                     .isValid());
    }
    REC_TAB &w = *openWindow();
    QHeaderView *header = w.DBGrid1()->horizontalHeader();
    QStringList shown;
    // Shown columns are read by record field name, so their order must follow gridColumns even
    // though the table's own order differs.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            shown << w.result()->record().fieldName(logical);
    }
    QCOMPARE(shown, REC_TAB::gridColumns());
    // The single row's NAME is current, and the set button passes that row's Number, 41, to the
    // form.
    QCOMPARE(w.currentCellText(), QStringLiteral("Imported"));
    QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    QCOMPARE(m_form.calls, QStringList{"41"});
}

// --- Search ---------------------------------------------------------------

void TestRecTab::search_data()
{
    // Each row gives the criteria typed into the window and the sorted names the search must find.
    // c takes, in order: the two bounds, the name, the front and back wildcard boxes, the country
    // and the mode.
    QTest::addColumn<Criteria>("criteria");
    QTest::addColumn<QStringList>("found");

    auto c = [](const char *frq1, const char *frq2, const char *name, bool przed, bool po,
                const char *country, const char *mode) {
        Criteria r;
        r.frq1 = QString::fromUtf8(frq1);
        r.frq2 = QString::fromUtf8(frq2);
        r.name = QString::fromUtf8(name);
        r.przed = przed;
        r.po = po;
        r.country = QString::fromUtf8(country);
        r.mode = QString::fromUtf8(mode);
        return r;
    };
    auto names = [](std::initializer_list<const char *> list) {
        QStringList r;
        for (const char *n : list)
            r << QString::fromUtf8(n);
        r.sort();
        return r;
    };

    // Bounds of zero, or bounds that are not numbers, put no limit on frequency.
    QTest::newRow("both bounds zero") << c("0", "0", "", false, false, "", "") << everyNameWithFrequency();
    QTest::newRow("letters in the bounds") << c("abc", "xyz", "", false, false, "", "") << everyNameWithFrequency();
    QTest::newRow("range") << c("500", "1000", "", false, false, "", "")
                           << names({"Radio Bremen", "BBC World", "O'Brien Radio", "100% Hits", "Rock*Star", "Rock Star"});
    // A lower upper bound is swapped with the lower one, and equal bounds find the stations on
    // exactly that frequency.
    QTest::newRow("upper below lower") << c("6000", "5000", "", false, false, "", "")
                                       << names({"Deutsche Welle", "Wetterdienst", "Öko Radio"});
    QTest::newRow("equal bounds") << c("6000", "6000", "", false, false, "", "")
                                  << names({"Deutsche Welle", "Wetterdienst", "Öko Radio"});
    QTest::newRow("fractional bounds") << c("1008.4", "1008.6", "", false, false, "", "") << names({"radio noord"});
    // 1008,6 is not read as 1008.6, because the range up to 1009 still holds radio noord at
    // 1008.5.
    QTest::newRow("comma is no decimal point") << c("1008,6", "1009", "", false, false, "", "") << names({"radio noord"});
    // Blanks inside and around a bound are ignored, so " 1 008.4" is 1008.4.
    QTest::newRow("blanks in the bound") << c(" 1 008.4", "1008.6 ", "", false, false, "", "") << names({"radio noord"});
    // With no wildcard box ticked, the name must match whole, ignoring case. Ticking po gives a
    // begins-with match, przed an ends-with match, and both a contains match.
    QTest::newRow("whole name") << c("0", "0", "Radio Bremen", false, false, "", "") << names({"Radio Bremen"});
    QTest::newRow("whole name, other case") << c("0", "0", "RADIO BREMEN", false, false, "", "") << names({"Radio Bremen"});
    QTest::newRow("part of a name without wildcards") << c("0", "0", "Radio", false, false, "", "") << QStringList();
    QTest::newRow("name begins") << c("0", "0", "radio", false, true, "", "")
                                 << names({"Radio Bremen", "Radio Prague", "radio noord", "Radio_1", "RadioX1"});
    QTest::newRow("name ends") << c("0", "0", "radio", true, false, "", "") << names({"O'Brien Radio", "Öko Radio"});
    QTest::newRow("name contains") << c("0", "0", "radio", true, true, "", "")
                                   << names({"Radio Bremen", "Radio Prague", "radio noord", "O'Brien Radio",
                                             "Radio_1", "RadioX1", "Öko Radio"});
    // A name of blanks only sets no condition, like a country of blanks. Other text is not
    // trimmed, so a leading blank finds nothing.
    QTest::newRow("name of blanks") << c("0", "0", "   ", true, true, "", "") << everyNameWithFrequency();
    QTest::newRow("name not trimmed") << c("0", "0", " Radio Bremen", false, false, "", "") << QStringList();
    QTest::newRow("quote in the name") << c("0", "0", "O'Brien Radio", false, false, "", "") << names({"O'Brien Radio"});
    // A % or _ in the typed name is matched literally, not as a LIKE wildcard.
    QTest::newRow("percent sign is literal") << c("0", "0", "Radi%", false, true, "", "") << QStringList();
    QTest::newRow("percent sign in a name") << c("0", "0", "100%", false, true, "", "") << names({"100% Hits"});
    QTest::newRow("underscore is literal") << c("0", "0", "Radio_1", false, false, "", "") << names({"Radio_1"});
    // A star inside the name finds Rock Star as well as the literal Rock*Star, even with no
    // wildcard box ticked.
    QTest::newRow("star in the middle") << c("0", "0", "Rock*Star", false, false, "", "") << names({"Rock*Star", "Rock Star"});
    // Case is folded beyond ASCII: öko radio finds Öko Radio.
    QTest::newRow("non-ASCII case") << c("0", "0", "öko radio", false, false, "", "") << names({"Öko Radio"});
    // Quote characters in the name are data to match, not part of the statement, so this finds
    // nothing.
    QTest::newRow("statement text in the name") << c("0", "0", "x' or '1'='1", true, true, "", "") << QStringList();
    QTest::newRow("country") << c("0", "0", "", false, false, "Germany", "")
                             << names({"Radio Bremen", "Deutsche Welle", "Wetterdienst", "100% Hits", "Radio_1", "RadioX1"});
    QTest::newRow("country with a quote") << c("0", "0", "", false, false, "Côte d'Ivoire", "") << names({"Côte d'Ivoire Info"});
    QTest::newRow("country of blanks") << c("0", "0", "", false, false, "  ", "") << everyNameWithFrequency();
    QTest::newRow("country not trimmed") << c("0", "0", "", false, false, "Germany ", "") << QStringList();
    QTest::newRow("mode") << c("0", "0", "", false, false, "", "USB") << names({"Deutsche Welle", "Wetterdienst", "Öko Radio"});
    // All criteria must hold together: range, contains radio, Germany and AM leave only Radio
    // Bremen.
    QTest::newRow("everything together") << c("500", "1000", "radio", true, true, "Germany", "AM") << names({"Radio Bremen"});
}

void TestRecTab::search()
{
    QFETCH(Criteria, criteria);
    QFETCH(QStringList, found);

    insertStations();
    REC_TAB &w = *openWindow();
    enterCriteria(w, criteria);
    QTest::mouseClick(w.Command1(), Qt::LeftButton);

    QCOMPARE(m_dialogs.shown, QStringList());
    QCOMPARE(allNames(w), found);
    // The search leaves the cursor on the first row it found.
    QCOMPARE(w.DBGrid1()->currentIndex().row(), found.isEmpty() ? -1 : 0);
    w.close();
}

void TestRecTab::spinners_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("after");

    // The arrows step by 1 and stay within 0 to 1000000000. A fraction is rounded before the step:
    // 604.7 up gives 605+1 = 606.
    QTest::newRow("up") << "41" << true << "42";
    QTest::newRow("down") << "41" << false << "40";
    QTest::newRow("down at zero") << "0" << false << "0";
    QTest::newRow("up at the top") << "1000000000" << true << "1000000000";
    QTest::newRow("fraction") << "604.7" << true << "606";
}

void TestRecTab::spinners()
{
    QFETCH(QString, typed);
    QFETCH(bool, up);
    QFETCH(QString, after);

    REC_TAB &w = *openWindow();
    // Both box-and-spinner pairs must behave the same. Each arrow is looked up as a child of the
    // spinner named up or down.
    for (auto [box, spinner] : {std::pair{w.FRQ1(), w.UpDown1()}, std::pair{w.FRQ2(), w.UpDown2()}}) {
        box->setText(typed);
        auto *arrow = spinner->findChild<QAbstractButton *>(up ? QStringLiteral("up") : QStringLiteral("down"));
        QVERIFY(arrow);
        QTest::mouseClick(arrow, Qt::LeftButton);
        QCOMPARE(box->text(), after);
    }
    w.close();
}

// --- Closing, reopening, position ---------------------------------------------

void TestRecTab::closeAndReopen_data()
{
    // way says how the window is closed; tunes says whether that way also tunes the current
    // station.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("tunes");

    QTest::newRow("Zurück") << "back" << false;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("done") << "done" << false;
    QTest::newRow("Diese Station einstellen") << "set" << true;
    QTest::newRow("double click") << "double click" << true;
}

// Every way of closing stores criteria, position and the current station
// once; the next opening comes back to all of them.
void TestRecTab::closeAndReopen()
{
    QFETCH(QString, way);
    QFETCH(bool, tunes);

    insertStations();
    REC_TAB &w = *openWindow();
    Criteria criteria;
    criteria.frq1 = QStringLiteral("500");
    criteria.frq2 = QStringLiteral("7000");
    criteria.name = QStringLiteral("radio");
    criteria.przed = true;
    criteria.po = true;
    criteria.country = QStringLiteral("Germany");
    criteria.mode = QStringLiteral("AM");
    enterCriteria(w, criteria);
    QTest::mouseClick(w.Command1(), Qt::LeftButton);
    // The German AM stations between 500 and 7000 whose names contain radio.
    QCOMPARE(allNames(w), (QStringList{"Radio Bremen", "RadioX1", "Radio_1"}));
    // The cursor goes to the row with Number 9, which later appears as ACTREC and as the tuned
    // number.
    moveTo(w, rowOf(w, 9), QStringLiteral("FREQUENCY"));
    w.SCAN_LOOK()->setChecked(true);
    // 300 and 150 pixels are stored as 4500 and 2250 twips.
    w.move(300, 150);
    QCOMPARE(w.pos(), QPoint(300, 150));
    QVERIFY(m_form.calls.isEmpty());
    // The operator widens NAME and narrows COUNTRY by their header edges.
    auto columnWidth = [](REC_TAB &window, const QString &name) {
        const QAbstractItemModel *model = window.DBGrid1()->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() == name)
                return window.DBGrid1()->columnWidth(column);
        }
        return -1;
    };
    // Presses on the last pixel of the section's right edge, moves by the given number of pixels
    // and releases, as a user resizing a column would. The move event is built by hand so that it
    // carries the held left button.
    auto dragEdge = [](REC_TAB &window, const QString &name, int by) {
        QHeaderView *header = window.DBGrid1()->horizontalHeader();
        const QAbstractItemModel *model = window.DBGrid1()->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() != name)
                continue;
            const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                              header->height() / 2);
            QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
            QMouseEvent move(QEvent::MouseMove, edge + QPoint(by, 0), header->viewport()->mapToGlobal(edge + QPoint(by, 0)),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &move);
            QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(by, 0));
        }
    };
    const int frequencyWidth = columnWidth(w, QStringLiteral("FREQUENCY"));
    dragEdge(w, QStringLiteral("COUNTRY"), -20);
    dragEdge(w, QStringLiteral("NAME"), 130);
    // NAME is now 240 pixels wide, which COLWIDTHS stores as 3600 twips.
    QCOMPARE(columnWidth(w, QStringLiteral("NAME")), 240);
    const int countryWidth = columnWidth(w, QStringLiteral("COUNTRY"));
    QVERIFY(countryWidth < frequencyWidth);

    if (way == u"back") {
        QTest::mouseClick(w.Command_cancel(), Qt::LeftButton);
    } else if (way == u"esc") {
        w.DBGrid1()->setFocus();
        QTest::keyClick(w.DBGrid1(), Qt::Key_Escape);
    } else if (way == u"close") {
        w.close();
    } else if (way == u"done") {
        w.done(QDialog::Accepted);
    } else if (way == u"set") {
        QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    } else if (way == u"double click") {
        const QRect cell = w.DBGrid1()->visualRect(w.DBGrid1()->currentIndex());
        // A widget gets a double click as press, release, double click.
        QTest::mouseClick(w.DBGrid1()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w.DBGrid1()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Every way hides the window and writes the same settings; only set and double click also tune
    // station 9.
    QVERIFY(!w.isVisible());
    QCOMPARE(m_form.calls, tunes ? QStringList{"9"} : QStringList());
    QCOMPARE(ini(QStringLiteral("FORMLEFT")), QStringLiteral("4500"));
    QCOMPARE(ini(QStringLiteral("FORMTOP")), QStringLiteral("2250"));
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("500"));
    QCOMPARE(ini(QStringLiteral("FRQ2")), QStringLiteral("7000"));
    QCOMPARE(ini(QStringLiteral("COUNTRY")), QStringLiteral("Germany"));
    QCOMPARE(ini(QStringLiteral("MODE")), QStringLiteral("AM"));
    QCOMPARE(ini(QStringLiteral("NAME")), QStringLiteral("radio"));
    QCOMPARE(ini(QStringLiteral("TXT1")), QStringLiteral("ON"));
    QCOMPARE(ini(QStringLiteral("TXT2")), QStringLiteral("ON"));
    QCOMPARE(ini(QStringLiteral("ACTREC")), QStringLiteral("9"));
    // The widths come last, in twips, by column name.
    QVERIFY2(ini(QStringLiteral("COLWIDTHS")).startsWith(
                 QStringLiteral("NAME 3600,FREQUENCY %1,COUNTRY %2,").arg(frequencyWidth * 15).arg(countryWidth * 15)),
             qPrintable(ini(QStringLiteral("COLWIDTHS"))));
    // The order is checked on the raw file bytes, since reading the ini by key can't show where
    // each entry sits.
    const QByteArray file = fileBytes(m_values.INI_FILE);
    QVERIFY(file.indexOf("ACTREC=") < file.indexOf("COLWIDTHS="));

    // Stored once: destroying the closed window writes nothing more.
    setIni(QStringLiteral("FRQ1"), QStringLiteral("written after closing"));
    m_window.reset();
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("written after closing"));
    // The real value is put back so that the reopening below reads 500.
    setIni(QStringLiteral("FRQ1"), QStringLiteral("500"));

    // Reopening restores the criteria, wildcard boxes, position, search result, current row and
    // column widths. It does not restore the click-and-tune box, and it tunes nothing by itself.
    REC_TAB &again = *openWindow();
    QCOMPARE(again.FRQ1()->text(), QStringLiteral("500"));
    QCOMPARE(again.FRQ2()->text(), QStringLiteral("7000"));
    QCOMPARE(again.SE_NAME()->text(), QStringLiteral("radio"));
    QVERIFY(again.PRZED()->isChecked());
    QVERIFY(again.PO()->isChecked());
    QCOMPARE(again.COUNTRY()->currentText(), QStringLiteral("Germany"));
    QCOMPARE(again.MODE()->currentText(), QStringLiteral("AM"));
    QVERIFY(!again.SCAN_LOOK()->isChecked());
    QCOMPARE(again.pos(), QPoint(300, 150));
    QCOMPARE(allNames(again), (QStringList{"Radio Bremen", "RadioX1", "Radio_1"}));
    QCOMPARE(again.currentNumber(), std::optional<qint64>(9));
    QCOMPARE(again.currentCellText(), QStringLiteral("Radio_1"));
    QCOMPARE(m_form.calls, tunes ? QStringList{"9"} : QStringList());
    QCOMPARE(columnWidth(again, QStringLiteral("NAME")), 240);
    QCOMPARE(columnWidth(again, QStringLiteral("COUNTRY")), countryWidth);
    QCOMPARE(columnWidth(again, QStringLiteral("FREQUENCY")), frequencyWidth);
    again.close();
}

void TestRecTab::position_data()
{
    QTest::addColumn<QString>("left");   // null: not in the file
    QTest::addColumn<QString>("top");
    QTest::addColumn<QPoint>("moveTo");  // null: the window stays where it opened
    QTest::addColumn<QPoint>("opensAt");
    QTest::addColumn<QString>("storedLeft");
    QTest::addColumn<QString>("storedTop");

    // A missing or empty entry opens the window at 0,0 and stores 0.
    QTest::newRow("not stored") << QString() << QString() << QPoint() << QPoint(0, 0) << "0" << "0";
    QTest::newRow("empty") << "" << "" << QPoint() << QPoint(0, 0) << "0" << "0";
    QTest::newRow("whole pixels") << "1500" << "750" << QPoint() << QPoint(100, 50) << "1500" << "750";
    // 1000 twips is 66.67 pixels and 1010 is 67.33, so both open at 67. Unmoved, the stored twips
    // stay as they were. Moved to x 20, only left is rewritten, as 20*15 = 300, while top keeps
    // 1010.
    QTest::newRow("between pixels, not moved") << "1000" << "1010" << QPoint() << QPoint(67, 67) << "1000" << "1010";
    QTest::newRow("between pixels, moved") << "1000" << "1010" << QPoint(20, 67) << QPoint(67, 67) << "300" << "1010";
    // Fractions are rounded when stored: 1500.4 opens at 100 and stays 1500, while 750.6 opens at
    // 50 and is stored as 751.
    QTest::newRow("fraction") << "1500.4" << "750.6" << QPoint() << QPoint(100, 50) << "1500" << "751";
    // Text that is not a number gives 0. A leading number is read up to the text after it, and the
    // row shows the &H form giving 750.
    QTest::newRow("not a number") << "left" << "top" << QPoint() << QPoint(0, 0) << "0" << "0";
    QTest::newRow("leading number") << "1500 twips" << "&H2EE" << QPoint() << QPoint(100, 50) << "1500" << "750";
    // A negative left is kept, so the window opens 100 pixels left of the screen's edge.
    QTest::newRow("negative") << "-1500" << "0" << QPoint() << QPoint(-100, 0) << "-1500" << "0";
}

void TestRecTab::position()
{
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QPoint, moveTo);
    QFETCH(QPoint, opensAt);
    QFETCH(QString, storedLeft);
    QFETCH(QString, storedTop);

    // A null left keeps both entries out of the file; an empty string writes them empty.
    if (!left.isNull()) {
        setIni(QStringLiteral("FORMLEFT"), left);
        setIni(QStringLiteral("FORMTOP"), top);
    }
    REC_TAB &w = *openWindow();
    QCOMPARE(w.pos(), opensAt);
    // A null point means the window stays where it opened.
    if (!moveTo.isNull())
        w.move(moveTo);
    w.close();
    QCOMPARE(ini(QStringLiteral("FORMLEFT")), storedLeft);
    QCOMPARE(ini(QStringLiteral("FORMTOP")), storedTop);
}

QTEST_MAIN(TestRecTab)
#include "tst_rec_tab.moc"
