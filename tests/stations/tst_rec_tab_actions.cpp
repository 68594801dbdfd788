#include "rectabfixture.h"

// The search window's current row, tuning from it, its buttons and keys,
// deleting a station, quick keys and the engine's errors.
class TestRecTabActions : public QObject, protected RecTabFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { useProgramFont(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void activation_data();
    void activation();
    void clickAndTune_data();
    void clickAndTune();
    void enterPressesDefaultButton_data();
    void enterPressesDefaultButton();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void deleteStation_data();
    void deleteStation();
    void inertWithoutCellText_data();
    void inertWithoutCellText();
    void quickKeySetting();
    void engineErrors_data();
    void engineErrors();
};

// --- The current row ----------------------------------------------------------

void TestRecTabActions::activation_data()
{
    QTest::addColumn<QString>("actrec"); // "far" stands for a row beyond the first portion
    QTest::addColumn<QString>("name");   // NAME of the row made current

    QTest::newRow("stored station") << "3" << "Radio Prague";
    QTest::newRow("far down the result") << "far" << "Filler 500";
    QTest::newRow("zero") << "0" << "Radio Bremen";
    QTest::newRow("not in the result") << "16" << "Radio Bremen";
    QTest::newRow("no such record") << "9999" << "Radio Bremen";
    QTest::newRow("leading number") << "3abc" << "Radio Prague";
    QTest::newRow("blanks") << " 3 " << "Radio Prague";
    QTest::newRow("fraction") << "3.5" << "Radio Bremen";
    QTest::newRow("not a number") << "abc" << "Radio Bremen";
}

// The opening puts the cursor on the station stored in ACTREC, fetching
// the result only as far as that row.
void TestRecTabActions::activation()
{
    QFETCH(QString, actrec);
    QFETCH(QString, name);

    insertStations();
    insertFillers(600);
    if (actrec == u"far")
        actrec = QString::number(StationCount + 501);
    setIni(QStringLiteral("ACTREC"), actrec);
    // The range has Radio Bremen first whatever order the rows come in.
    setIni(QStringLiteral("FRQ1"), QStringLiteral("900"));

    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentName(), name);
    QCOMPARE(w.currentCellText(), name);
    const QModelIndex current = w.DBGrid1()->currentIndex();
    QVERIFY(w.DBGrid1()->viewport()->rect().intersects(w.DBGrid1()->visualRect(current)));
    // The grid holds a few pages of the result, wherever the station is.
    QTRY_VERIFY(w.result()->isCountKnown());
    QVERIFY(w.result()->cachedRows() < w.result()->rowCount());
    QVERIFY(m_form.calls.isEmpty());
    w.close();
}

void TestRecTabActions::clickAndTune_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("move");      // "click <row offset> <column>" clicks a cell
    QTest::addColumn<QList<int>>("tuned");  // rows tuned, as offsets from the starting row

    QTest::newRow("down") << true << "down" << QList<int>{1};
    QTest::newRow("down and up") << true << "down up" << QList<int>{1, 0};
    QTest::newRow("sideways") << true << "right left" << QList<int>();
    QTest::newRow("click in the same column") << true << "click 2 NAME" << QList<int>{2};
    QTest::newRow("click in another column") << true << "click 2 MODE" << QList<int>();
    QTest::newRow("click in another column, then down") << true << "click 2 MODE down" << QList<int>{3};
    QTest::newRow("not ticked") << false << "down click 2 NAME" << QList<int>();
    QTest::newRow("search") << true << "search" << QList<int>();
}

// With "Click && Tune" ticked, moving up or down in one column tunes each
// row at once; moving sideways, and the window's own cursor moves, do not.
void TestRecTabActions::clickAndTune()
{
    QFETCH(bool, ticked);
    QFETCH(QString, move);
    QFETCH(QList<int>, tuned);

    insertStations();
    // A station in the middle of the result in any row order.
    setIni(QStringLiteral("ACTREC"), QStringLiteral("5"));
    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentNumber(), std::optional<qint64>(5));
    const int start = w.DBGrid1()->currentIndex().row();
    w.SCAN_LOOK()->setChecked(ticked);

    QTableView *grid = w.DBGrid1();
    grid->setFocus();
    const QStringList steps = move.split(u' ');
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == u"down") {
            QTest::keyClick(grid, Qt::Key_Down);
        } else if (step == u"up") {
            QTest::keyClick(grid, Qt::Key_Up);
        } else if (step == u"right") {
            QTest::keyClick(grid, Qt::Key_Right);
        } else if (step == u"left") {
            QTest::keyClick(grid, Qt::Key_Left);
        } else if (step == u"search") {
            QTest::mouseClick(w.Command1(), Qt::LeftButton);
        } else if (step == u"click") {
            const int row = start + steps.at(++i).toInt();
            const QModelIndex target = w.result()->index(row, column(w, steps.at(++i)));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(target).center());
            QCOMPARE(grid->currentIndex(), target);
        }
    }
    QStringList expected;
    for (int offset : tuned)
        expected << QString::number(numberAt(w, start + offset));
    QCOMPARE(m_form.calls, expected);
    QVERIFY(w.isVisible());
    w.close();
}

void TestRecTabActions::enterPressesDefaultButton_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed"); // the start of a list entry, where there is a list

    QTest::newRow("FRQ1") << "FRQ1" << "7";
    QTest::newRow("FRQ2") << "FRQ2" << "7";
    QTest::newRow("name") << "SE_NAME" << "R";
    QTest::newRow("country") << "COUNTRY" << "Ge";
    QTest::newRow("mode") << "MODE" << "U";
    QTest::newRow("grid") << "DBGrid1" << "7";
    QTest::newRow("check box") << "PO" << "7";
}

// Enter while typing a criterion tunes to the current row and closes the
// window (the default button), it does not search.
void TestRecTabActions::enterPressesDefaultButton()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("4"));
    REC_TAB &w = *openWindow();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget *target = w.findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClicks(target, typed);
    QTest::keyClick(target, Qt::Key_Return);

    QCOMPARE(m_form.calls, QStringList{"4"});
    QVERIFY(!w.isVisible());
    QCOMPARE(w.lastSearch().frq1, QStringLiteral("0"));
    QCOMPARE(w.lastSearch().name, QString());
    QCOMPARE(ini(QStringLiteral("ACTREC")), QStringLiteral("4"));
}

void TestRecTabActions::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");       // message box, or the modal window that opened
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QString>("searchedFrq1"); // the last search's lower bound afterwards

    QTest::newRow("delete asks, tunes nothing")
        << "Command_DELETE" << "Diese Station löschen :Radio Prague?" << true << "0";
    QTest::newRow("search searches") << "Command1" << "" << true << "900";
    QTest::newRow("quick key opens the panel") << "Command6" << "QUICK_PANEL" << true << "0";
    QTest::newRow("back closes") << "Command_cancel" << "" << false << "0";
    QTest::newRow("set this station tunes") << "Command_setthisstation" << "" << false << "0";
}

// Enter on a focused button presses that button; the default button is
// pressed only where no button has the focus.
void TestRecTabActions::enterPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(QString, shown);
    QFETCH(bool, staysOpen);
    QFETCH(QString, searchedFrq1);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("3"));
    REC_TAB &w = *openWindow();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.FRQ1()->setText(QStringLiteral("900"));   // typed, not searched yet
    auto *target = w.findChild<QPushButton *>(button);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    QString modal;
    if (shown == QLatin1String("QUICK_PANEL")) {
        QTimer::singleShot(0, this, [&modal] {
            if (QWidget *panel = QApplication::activeModalWidget()) {
                modal = panel->objectName();
                panel->close();
            }
        });
    }
    m_dialogs.answers.enqueue(Dialogs::No);
    QTest::keyClick(target, Qt::Key_Return);

    if (shown.startsWith(QLatin1String("Diese")))
        QCOMPARE(m_dialogs.shown, QStringList{shown});
    else
        QVERIFY(m_dialogs.shown.isEmpty());
    if (shown == QLatin1String("QUICK_PANEL"))
        QCOMPARE(modal, shown);
    QCOMPARE(m_form.calls, button == QLatin1String("Command_setthisstation") ? QStringList{"3"}
                                                                             : QStringList());
    QCOMPARE(w.isVisible(), staysOpen);
    QCOMPARE(w.lastSearch().frq1, searchedFrq1);
    if (w.isVisible())
        w.close();
}

// --- Delete -------------------------------------------------------------------

void TestRecTabActions::deleteStation_data()
{
    QTest::addColumn<Dialogs::Answer>("answer");

    QTest::newRow("yes") << Dialogs::Yes;
    QTest::newRow("no") << Dialogs::No;
}

void TestRecTabActions::deleteStation()
{
    QFETCH(Dialogs::Answer, answer);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("3"));
    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentCellText(), QStringLiteral("Radio Prague"));
    const int row = w.DBGrid1()->currentIndex().row();
    const int nameColumn = w.DBGrid1()->currentIndex().column();
    const QStringList before = allNames(w);
    QVERIFY(row > 0);

    m_dialogs.answers.enqueue(answer);
    QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);

    QCOMPARE(m_dialogs.shown, QStringList{QStringLiteral("Diese Station löschen :Radio Prague?")});
    QCOMPARE(m_dialogs.shownButtons, QList<Dialogs::Buttons>{Dialogs::YesNo});
    SqlFile file(m_values.MDB_FILE, QStringLiteral("QSQLITE_OPEN_READONLY"));
    const int left = file.value(QStringLiteral("SELECT count(*) FROM RECEIVE WHERE Number=3")).toInt();
    QStringList after = before;
    if (answer == Dialogs::Yes) {
        QCOMPARE(left, 0);
        after.removeOne(QStringLiteral("Radio Prague"));
        // The search ran again and the cursor is on its first row.
        QCOMPARE(w.DBGrid1()->currentIndex(), w.result()->index(0, nameColumn));
        QCOMPARE(w.currentNumber(), std::optional<qint64>(numberAt(w, 0)));
        QVERIFY(numberAt(w, 0) != 3);
    } else {
        QCOMPARE(left, 1);
        QCOMPARE(w.currentNumber(), std::optional<qint64>(3));
    }
    QCOMPARE(allNames(w), after);
    // The pick lists are the ones read at opening.
    QVERIFY(w.COUNTRY()->findText(QStringLiteral("Czechia")) >= 0);
    QVERIFY(m_form.calls.isEmpty());
    QVERIFY(w.isVisible());
    w.close();
}

void TestRecTabActions::inertWithoutCellText_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("actrec"); // stored at closing

    QTest::newRow("empty cell of a named row") << "empty cell" << "1";
    QTest::newRow("row without a name") << "no name" << "15";
    QTest::newRow("empty result") << "empty result" << "7";
    QTest::newRow("last row deleted") << "deleted" << "7";
}

// The action buttons do nothing, without a word, when the current cell
// shows no text; an empty result has no current cell at all.
void TestRecTabActions::inertWithoutCellText()
{
    QFETCH(QString, situation);
    QFETCH(QString, actrec);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("7"));
    REC_TAB &w = *openWindow();
    if (situation == u"empty cell") {
        moveTo(w, rowOf(w, 1), QStringLiteral("BFO"));
    } else if (situation == u"no name") {
        moveTo(w, rowOf(w, 15), QStringLiteral("NAME"));
    } else if (situation == u"empty result") {
        w.SE_NAME()->setText(QStringLiteral("no such station"));
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
    } else if (situation == u"deleted") {
        w.SE_NAME()->setText(QStringLiteral("Wetterdienst"));
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QCOMPARE(allNames(w), QStringList{"Wetterdienst"});
        m_dialogs.answers.enqueue(Dialogs::Yes);
        QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
        QCOMPARE(m_dialogs.shown.size(), 1);
        m_dialogs.shown.clear();
        QCOMPARE(w.result()->rowCount(), 0);
    }
    QCOMPARE(w.currentCellText().trimmed(), QString());

    bool panelOpened = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto *panel = qobject_cast<QUICK_PANEL *>(QApplication::activeModalWidget())) {
            panelOpened = true;
            panel->close();
        }
    });
    watch.start(0);
    QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    QTest::mouseClick(w.Command6(), Qt::LeftButton);
    QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
    if (w.result()->rowCount() == 0) {
        w.SCAN_LOOK()->setChecked(true);
        QTest::keyClick(w.DBGrid1(), Qt::Key_Down);
    }
    QCoreApplication::processEvents();
    watch.stop();

    QVERIFY(!panelOpened);
    QCOMPARE(m_dialogs.shown, QStringList());
    QCOMPARE(m_form.calls, QStringList());
    QVERIFY(w.isVisible());
    QCOMPARE(INI_READ(QStringLiteral("QUICK KEY"), QStringLiteral("QUICK_NR0"), QStringLiteral("<missing>"),
                      m_values.INI_FILE),
             QStringLiteral("<missing>"));
    w.close();
    QCOMPARE(ini(QStringLiteral("ACTREC")), actrec);
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("0"));
}

// --- Quick key ------------------------------------------------------------------

// "&Quick key" offers the current station to the panel in "setting" mode; a
// click on a key stores it there, and when the panel has closed the window
// is activated again, which puts the cursor back on the stored station.
void TestRecTabActions::quickKeySetting()
{
    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("1"));
    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentNumber(), std::optional<qint64>(1));
    moveTo(w, rowOf(w, 6), QStringLiteral("MODE"));
    // The cursor's way back to the stored station is the window's own
    // move: it does not tune, even with "Click && Tune" ticked.
    w.SCAN_LOOK()->setChecked(true);

    QString mode, number, name;
    std::function<void()> clickKey = [&] {
        auto *panel = qobject_cast<QUICK_PANEL *>(QApplication::activeModalWidget());
        if (!panel) {
            QTimer::singleShot(0, clickKey);
            return;
        }
        mode = panel->modus();
        number = panel->st_number();
        name = panel->st_name();
        QTest::mouseClick(panel->QUICKTAST(5), Qt::LeftButton);
        if (panel->isVisible())
            panel->close();
    };
    QTimer::singleShot(0, clickKey);
    QTest::mouseClick(w.Command6(), Qt::LeftButton);

    QCOMPARE(mode, QStringLiteral("setting"));
    QCOMPARE(number, QStringLiteral("6"));
    QCOMPARE(name, QStringLiteral("Wetterdienst"));
    const QString quick = QStringLiteral("QUICK KEY");
    QCOMPARE(INI_READ(quick, QStringLiteral("QUICK_NR5"), QString(), m_values.INI_FILE), QStringLiteral("6"));
    QCOMPARE(INI_READ(quick, QStringLiteral("QUICK_TXT5"), QString(), m_values.INI_FILE),
             QStringLiteral("Wetterdienst"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.currentNumber(), std::optional<qint64>(1));
    QCOMPARE(w.DBGrid1()->currentIndex().column(), column(w, QStringLiteral("MODE")));
    QVERIFY(m_form.calls.isEmpty());
    QVERIFY(m_dialogs.shown.isEmpty());
    w.close();
}

// --- Engine errors ----------------------------------------------------------------

void TestRecTabActions::engineErrors_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("words"); // the engine's words in the message

    QTest::newRow("locked") << "locked" << "locked";
    QTest::newRow("not a database") << "not a database" << "not a database";
}

// A database the engine cannot read is reported once at opening and at
// each search; the window opens empty, its buttons do nothing, and closing
// still stores the settings. Once the file is free again a search works.
void TestRecTabActions::engineErrors()
{
    QFETCH(QString, trouble);
    QFETCH(QString, words);

    std::unique_ptr<SqlFile> holder;
    if (trouble == u"locked") {
        insertStations();
        QVERIFY(openStore(50));
        holder = std::make_unique<SqlFile>(m_values.MDB_FILE, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(!holder->exec(QStringLiteral("BEGIN EXCLUSIVE")).isValid());
    } else {
        QFile file(m_values.MDB_FILE);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("These are the operator's notes, not a database.\n").repeated(40));
        file.close();
        QVERIFY(!openStore(50));
    }
    setIni(QStringLiteral("ACTREC"), QStringLiteral("5"));
    setIni(QStringLiteral("NAME"), QStringLiteral("radio"));
    setIni(QStringLiteral("TXT1"), QStringLiteral("on"));
    setIni(QStringLiteral("TXT2"), QStringLiteral("On"));

    REC_TAB &w = *openWindow();
    QVERIFY(w.isVisible());
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY2(m_dialogs.shown.at(0).contains(words), qPrintable(m_dialogs.shown.at(0)));
    QCOMPARE(m_dialogs.shownButtons, QList<Dialogs::Buttons>{Dialogs::OkOnly});
    QCOMPARE(w.result()->rowCount(), 0);
    QCOMPARE(w.SE_NAME()->text(), QStringLiteral("radio"));

    QTest::mouseClick(w.Command1(), Qt::LeftButton);
    QCOMPARE(m_dialogs.shown.size(), 2);
    QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
    QCOMPARE(m_dialogs.shown.size(), 2);
    QVERIFY(m_form.calls.isEmpty());
    QVERIFY(w.isVisible());

    if (holder) {
        QVERIFY(!holder->exec(QStringLiteral("ROLLBACK")).isValid());
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QCOMPARE(m_dialogs.shown.size(), 2);
        QCOMPARE(allNames(w).size(), 7);
    }
    const QString actrec = holder ? QString::number(w.currentNumber().value_or(-1)) : QStringLiteral("5");

    w.SE_NAME()->setText(QStringLiteral("typed while broken"));
    QTest::mouseClick(w.Command_cancel(), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(ini(QStringLiteral("NAME")), QStringLiteral("typed while broken"));
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("0"));
    QCOMPARE(ini(QStringLiteral("ACTREC")), actrec);
    QCOMPARE(ini(QStringLiteral("TXT1")), QStringLiteral("ON"));
    if (trouble == u"not a database")
        QCOMPARE(fileBytes(m_values.MDB_FILE).left(9), QByteArray("These are"));
}

QTEST_MAIN(TestRecTabActions)
#include "tst_rec_tab_actions.moc"
