#pragma once

// The search window on a real database file and settings file in a
// temporary program directory, with scripted message boxes and a stand-in
// for the main window: what the tests of the window share.

#include "stations/rec_tab.h"

#include "app/inifile.h"
#include "app/velmcode.h"
#include "quickkeys/quick_panel.h"
#include "stations/stationresultmodel.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"
#include "ui/twips.h"
#include "ui/updown.h"

#include "sqlfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlRecord>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
Q_DECLARE_METATYPE(Dialogs::Answer)

// Stands in for the main window: the search window reaches it only by the
// name of its invokable set_station, and every call is recorded.
class CallingForm : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void set_station(const QString &recnumber) { calls << recnumber; }
    QStringList calls;
};

namespace rectab {

const QString Section = QStringLiteral("SEARCH DB");

struct Station
{
    const char *name;      // nullptr: NULL
    double frequency;      // < 0: NULL
    const char *country;   // nullptr: NULL
    const char *mode;
};

// Record numbers are the positions here, from 1. Every row is an edge of
// the search: case, quotes, "%", "_" and "*" in names, non-ASCII letters,
// a fractional frequency, a row without a name and one without a frequency.
const Station Stations[] = {
    {"Radio Bremen", 936, "Germany", "AM"},              // 1
    {"Deutsche Welle", 6075, "Germany", "USB"},          // 2
    {"Radio Prague", 5930, "Czechia", "AM"},             // 3
    {"BBC World", 648, "UK", "AM"},                      // 4
    {"radio noord", 1008.5, "Netherlands", "AM"},        // 5
    {"Wetterdienst", 7880, "Germany", "USB"},            // 6
    {"O'Brien Radio", 555, "Ireland", "AM"},             // 7
    {"100% Hits", 605, "Germany", "FM"},                 // 8
    {"Radio_1", 1500, "Germany", "AM"},                  // 9
    {"RadioX1", 1510, "Germany", "AM"},                  // 10
    {"Rock*Star", 702, "UK", "AM"},                      // 11
    {"Rock Star", 703, "UK", "AM"},                      // 12
    {"Öko Radio", 6000, "Österreich", "USB"},            // 13
    {"Côte d'Ivoire Info", 4960, "Côte d'Ivoire", "AM"}, // 14
    {nullptr, 0, nullptr, "CW"},                         // 15
    {"Ohne Frequenz", -1, "Germany", "AM"},              // 16
};
constexpr int StationCount = int(std::size(Stations));

// Everything a search with no conditions but FREQUENCY>=0 finds.
inline QStringList everyNameWithFrequency()
{
    QStringList names;
    for (const Station &s : Stations) {
        if (s.frequency >= 0)
            names << QString::fromUtf8(s.name ? s.name : "");
    }
    names.sort();
    return names;
}

struct Criteria
{
    QString frq1 = QStringLiteral("0");
    QString frq2 = QStringLiteral("0");
    QString name;
    bool przed = false;
    bool po = false;
    QString country;
    QString mode;
};

} // namespace rectab

using namespace rectab;

Q_DECLARE_METATYPE(Criteria)

class RecTabFixture
{
protected:
    // The program's own type, as main() sets it; the layout is made for it.
    static void useProgramFont();
    // A fresh program directory and settings for each test, and its end.
    void setUp();
    void tearDown();

    QString ini(const QString &key, const QString &missing = QStringLiteral("<missing>")) const
    {
        return INI_READ(Section, key, missing, m_values.INI_FILE);
    }
    void setIni(const QString &key, const QString &value)
    {
        INI_WRITE(Section, key, value, m_values.INI_FILE);
    }
    void insertStations();
    void insertFillers(int count);
    bool openStore(int busyTimeoutMs = 5000);
    REC_TAB *openWindow();
    void enterCriteria(REC_TAB &w, const Criteria &c);
    static QStringList allNames(REC_TAB &w);
    static int column(REC_TAB &w, const QString &name);
    static qint64 numberAt(REC_TAB &w, int row);
    static int rowOf(REC_TAB &w, qint64 number);
    static void moveTo(REC_TAB &w, int row, const QString &columnName);

    std::unique_ptr<QTemporaryDir> m_dir;
    VelmCode m_values;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<StationStore> m_store;
    CallingForm m_form;
    std::unique_ptr<REC_TAB> m_window;
};
