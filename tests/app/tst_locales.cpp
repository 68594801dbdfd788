// The whole tuning path under the locales operators run: typed entry with
// Enter twice, the knob, a scan, saving and recalling a station. Whatever
// the locale's decimal separator and digits, every number text the program
// writes into a field, the settings file or the database carries ASCII
// digits and a full stop, and the receiver gets the frequency that was
// typed. The locales are generated for this test with localedef into the
// build tree (LOCPATH), so a fresh machine needs only Debian's "locales".

#include "app/inifile.h"
#include "app/marend_frm.h"
#include "tests/support/mainwindowfixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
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

QTEST_MAIN(LocalesTest)
#include "tst_locales.moc"
