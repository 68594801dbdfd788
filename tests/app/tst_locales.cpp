// The whole tuning path under the locales operators run: typed entry with
// Enter twice, the knob, a scan, saving and recalling a station. Whatever
// the locale's decimal separator and digits, every number text the program
// writes into a field, the settings file or the database carries ASCII
// digits and a full stop, and the receiver gets the frequency that was
// typed. The locales are generated for this test with localedef into the
// build tree (LOCPATH), so a fresh machine needs only Debian's "locales".

#include "app/inifile.h"
#include "app/marend_frm.h"
#include "stations/rec_tab.h"
#include "stations/stationimport.h"
#include "stations/stationresultmodel.h"
#include "tests/support/mainwindowfixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTest>

#include <clocale>

namespace {

// A number text as the program must write it: ASCII digits, an optional
// leading minus and at most one full stop.
bool isPlainNumberText(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return plain.match(text).hasMatch();
}

} // namespace

class LocalesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tuningPath_data();
    void tuningPath();
    void datesStoredAsIsoShownInShortForm_data();
    void datesStoredAsIsoShownInShortForm();

private:
    bool useLocale(const QString &name, QString *error);
    QString m_localeDir;
    QByteArray m_savedCLocale;
};

void LocalesTest::initTestCase()
{
    m_savedCLocale = std::setlocale(LC_ALL, nullptr);
    m_localeDir = QStringLiteral(MAREND_TEST_LOCALE_DIR);
    QVERIFY(QDir().mkpath(m_localeDir));
    qputenv("LOCPATH", QFile::encodeName(m_localeDir));
}

void LocalesTest::cleanup()
{
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, m_savedCLocale.constData());
}

// Makes name (e.g. "fa_IR") the C library's and Qt's locale, generating it
// first when this build tree does not have it yet.
bool LocalesTest::useLocale(const QString &name, QString *error)
{
    if (name == QLatin1String("process")) {
        // The locale the process was started under (LC_ALL): generated,
        // then taken by the C library; Qt read it from the environment.
        const QString full = qEnvironmentVariable("LC_ALL");
        if (!useLocale(full.section(u'.', 0, 0), error))
            return false;
        QLocale::setDefault(QLocale::system());
        return true;
    }
    if (name == QLatin1String("C")) {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
        return true;
    }
    const QString full = name + QStringLiteral(".UTF-8");
    const QString target = QDir(m_localeDir).filePath(full);
    if (!QFileInfo::exists(target + QStringLiteral("/LC_NUMERIC"))) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-c"), QStringLiteral("-i"), name, QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), target});
        if (!localedef.waitForFinished(240000)) {
            *error = QStringLiteral("localedef for %1 did not finish: %2").arg(name, localedef.errorString());
            return false;
        }
        if (!QFileInfo::exists(target + QStringLiteral("/LC_NUMERIC"))) {
            *error = QStringLiteral("localedef could not generate %1: %2")
                             .arg(name, QString::fromLocal8Bit(localedef.readAllStandardError()));
            return false;
        }
    }
    if (!std::setlocale(LC_ALL, full.toUtf8().constData())) {
        *error = QStringLiteral("setlocale(%1) failed with LOCPATH=%2").arg(full, m_localeDir);
        return false;
    }
    QLocale::setDefault(QLocale(name));
    return true;
}

void LocalesTest::tuningPath_data()
{
    QTest::addColumn<QString>("locale");
    for (const char *name : {"C", "de_DE", "en_US", "fa_IR", "ar_EG"})
        QTest::newRow(name) << QString::fromLatin1(name);
    if (!qEnvironmentVariableIsEmpty("LC_ALL"))
        QTest::newRow(qPrintable(QStringLiteral("LC_ALL=") + qEnvironmentVariable("LC_ALL")))
                << QStringLiteral("process");
}

void LocalesTest::tuningPath()
{
    QFETCH(QString, locale);
    QString error;
    QVERIFY2(useLocale(locale, &error), qPrintable(error));

    MainWindowFixture fx;
    QVERIFY2(fx.setUp(&error), qPrintable(error));
    fx.writeIni(QStringLiteral("FRQ"), QStringLiteral("10000"));
    MAREND_FRM *form = fx.load();
    QVERIFY(fx.sim().waitForLog("FRQ C2 14 10 00 00 00 10000.00 kHz"));
    QLineEdit *display = fx.field(QStringLiteral("FRQDISP"));

    // Typed, Enter, and Enter again on what the first Enter showed.
    fx.typeFrequency(QStringLiteral("15000.5"), true);
    QCOMPARE(display->text(), QStringLiteral("15000.50"));
    QVERIFY(fx.sim().waitForLog("FRQ C2 14 15 00 05 00 15000.50 kHz"));
    const int afterFirst = fx.sim().commands().size();
    QTest::keyClick(display, Qt::Key_Return);
    QCOMPARE(display->text(), QStringLiteral("15000.50"));
    QTRY_COMPARE(fx.sim().commands().size(), afterFirst + 1);
    QVERIFY2(fx.sim().commands().last().endsWith(QLatin1String("15000.50 kHz")),
             qPrintable(fx.sim().commands().last()));

    // The knob, one step of 1 kHz up.
    QTest::mouseClick(fx.control<QLabel>(QStringLiteral("Picture1")), Qt::LeftButton);
    QCOMPARE(display->text(), QStringLiteral("15001.50"));
    QVERIFY(fx.sim().waitForLog("FRQ C2 14 15 00 15 00 15001.50 kHz"));

    // A short scan: 7205.00 and 7205.50 kHz.
    fx.field(QStringLiteral("FRQ_FROM"))->setText(QStringLiteral("7205"));
    fx.field(QStringLiteral("FRQ_TO"))->setText(QStringLiteral("7205.5"));
    fx.field(QStringLiteral("SCAN_STEP"))->setText(QStringLiteral("500"));
    fx.field(QStringLiteral("SCAN_DWELL"))->setText(QStringLiteral("1"));
    form->SCAN_START_Click();
    QCOMPARE(display->text(), QStringLiteral("7205.50"));
    QVERIFY(fx.sim().waitForLog("FRQ C2 14 07 20 55 00 7205.50 kHz"));

    // Saved as a station: the database gets the number, not a cut text.
    fx.dialogs().inputs << QStringLiteral("Station");
    form->save_as();
    qint64 number = 0;
    {
        QSqlDatabase db = fx.form()->Data1().database();
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT Number, FREQUENCY, typeof(FREQUENCY) FROM RECEIVE")));
        QVERIFY(query.next());
        number = query.value(0).toLongLong();
        QCOMPARE(query.value(1).toDouble(), 7205.5);
        QCOMPARE(query.value(2).toString(), QStringLiteral("real"));
    }

    // Tuned elsewhere, then recalled.
    fx.typeFrequency(QStringLiteral("10000"), true);
    QVERIFY(fx.sim().waitForLog("FRQ C2 14 10 00 00 00 10000.00 kHz"));
    form->set_station(QString::number(number));
    QCOMPARE(display->text(), QStringLiteral("7205.50"));
    QTRY_VERIFY(fx.sim().commands().last().endsWith(QLatin1String("7205.50 kHz")));

    // Every number text written into a field or the settings file.
    form->close();
    for (const char *key : {"FRQ", "FRQ_FROM", "FRQ_TO", "SCAN_STEP", "SCAN_DWELL", "FRQ_STEP", "LOOP"}) {
        const QString value = fx.ini(QLatin1String(key));
        QVERIFY2(isPlainNumberText(value), qPrintable(QStringLiteral("%1=%2").arg(key, value)));
    }
    QCOMPARE(fx.ini(QStringLiteral("FRQ")), QStringLiteral("7205.50"));
}

void LocalesTest::datesStoredAsIsoShownInShortForm_data()
{
    tuningPath_data();
}

// DATE holds ISO 8601 text (2024-03-01) under every locale, whether the
// program saves a station or marend-stations imports one, so the column
// sorts and reads the same on every machine; the search grid shows such a
// date in the locale's short form, and any other stored text as it is.
void LocalesTest::datesStoredAsIsoShownInShortForm()
{
    QFETCH(QString, locale);
    QString error;
    QVERIFY2(useLocale(locale, &error), qPrintable(error));
    // 2024-03-01 in each locale's short form, as an operator reads it.
    const QHash<QString, QString> shortForm{
        {QStringLiteral("C"), QStringLiteral("1 Mar 2024")},
        {QStringLiteral("de_DE"), QStringLiteral("01.03.24")},
        {QStringLiteral("en_US"), QStringLiteral("3/1/24")},
        {QStringLiteral("fa_IR"), QStringLiteral("\u06f2\u06f0\u06f2\u06f4/\u06f3/\u06f1")},
        {QStringLiteral("ar_EG"), QStringLiteral("\u0661\u200f/\u0663\u200f/\u0662\u0660\u0662\u0664")},
    };
    const QString localeName =
        locale == QLatin1String("process") ? qEnvironmentVariable("LC_ALL").section(u'.', 0, 0) : locale;
    QVERIFY2(shortForm.contains(localeName), qPrintable(localeName));

    MainWindowFixture fx;
    QVERIFY2(fx.setUp(&error), qPrintable(error));
    MAREND_FRM *form = fx.load();
    QVERIFY(fx.sim().waitForLog("FRQ C2 14 00 01 00 00 10.00 kHz"));

    // Saved by the program.
    const QString before = QDate::currentDate().toString(Qt::ISODate);
    fx.dialogs().inputs << QStringLiteral("Saved");
    form->save_as();
    const QString after = QDate::currentDate().toString(Qt::ISODate);

    // Imported: ISO, the Access export's form, and text that is no date.
    const QString csv = fx.path(QStringLiteral("dates.csv"));
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("NAME,FREQUENCY,DATE\r\nIso,6075,2024-03-01\r\n"
                   "Access,6080,03/01/24 00:00:00\r\nOther,6090,Winter 98\r\n");
    }
    const StationImportReport report = StationImporter(form->Data1()).importFile(csv, {});
    QVERIFY2(report.ok, qPrintable(report.error));

    QHash<QString, QString> stored;
    {
        QSqlQuery query(form->Data1().database());
        QVERIFY(query.exec(QStringLiteral("SELECT NAME, DATE FROM RECEIVE")));
        while (query.next())
            stored.insert(query.value(0).toString(), query.value(1).toString());
    }
    QVERIFY2(stored.value(QStringLiteral("Saved")) == before || stored.value(QStringLiteral("Saved")) == after,
             qPrintable(stored.value(QStringLiteral("Saved"))));
    QCOMPARE(stored.value(QStringLiteral("Iso")), QStringLiteral("2024-03-01"));
    QCOMPARE(stored.value(QStringLiteral("Access")), QStringLiteral("2024-03-01"));
    QCOMPARE(stored.value(QStringLiteral("Other")), QStringLiteral("Winter 98"));

    // What the search grid shows.
    REC_TAB window(fx.values(), fx.dialogs(), form->Data1());
    window.show();
    StationResultModel *grid = window.result();
    const int nameColumn = grid->record().indexOf(QStringLiteral("NAME"));
    const int dateColumn = grid->record().indexOf(QStringLiteral("DATE"));
    QHash<QString, QString> shown;
    for (int row = 0; row < grid->rowCount(); ++row)
        shown.insert(grid->index(row, nameColumn).data().toString(),
                     grid->index(row, dateColumn).data().toString());
    QCOMPARE(shown.value(QStringLiteral("Iso")), shortForm.value(localeName));
    QCOMPARE(shown.value(QStringLiteral("Access")), shortForm.value(localeName));
    QCOMPARE(shown.value(QStringLiteral("Other")), QStringLiteral("Winter 98"));
    QCOMPARE(shown.value(QStringLiteral("Saved")),
             QLocale().toString(QDate::fromString(stored.value(QStringLiteral("Saved")), Qt::ISODate),
                                QLocale::ShortFormat));
    window.close();
}

QTEST_MAIN(LocalesTest)
#include "tst_locales.moc"
