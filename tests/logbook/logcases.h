/*
 * Shared log test cases, each taking a StationStore and building a LogStore on it, so the same
 * checks run on either database. utc and entry build minimal entries, and stations reduces a
 * result list to its station names for comparison. roundTrip checks add, find, update and remove
 * field by field, and pagesAndFilters checks ordering, key-based paging, the filters and their
 * counts. batchAllOrNothing checks the folding of near duplicates and that a batch with a bad
 * entry leaves nothing behind. The toString overload lets a failed LogEntry comparison print every
 * field.
 */
#pragma once

#include "logbook/logstore.h"
#include "stations/stationstore.h"

#include <QTest>
#include <QTimeZone>

// An entry in a failed comparison, every field.
inline char *toString(const LogEntry &e)
{
    // An empty stationNumber prints "-" so it cannot be mistaken for a number, and noSchedule
    // prints only when it is set.
    const QStringList fields{QString::number(e.number), logbook::timeText(e.start), logbook::timeText(e.end),
                             QString::number(e.frequencyKhz, 'f', 3), e.mode, e.station, e.country, e.language,
                             e.target, e.site, e.sinpo, e.signal, e.remarks, e.profile, e.receiver,
                             e.stationNumber ? QString::number(*e.stationNumber) : QStringLiteral("-"), e.source,
                             e.noSchedule ? QStringLiteral("noSchedule") : QString(),
                             e.qslSent.toString(Qt::ISODate), e.qslReceived.toString(Qt::ISODate), e.recording};
    // The returned heap string is freed by QTest after it prints the failure.
    return QTest::toString(fields.join(QStringLiteral(" | ")));
}

// The log's cases, run on an SQLite file and on a PostgreSQL server.
namespace logcases {

inline QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    // Seconds default to 0; every time is in UTC, so comparisons do not depend on the local zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

inline LogEntry entry(const QDateTime &start, double khz, const QString &station,
                      const QString &profile = QString())
{
    // Only start, frequency, mode, station, profile and source are set, and the rest keep
    // LogEntry's defaults, so each case adds just the fields it tests.
    LogEntry e;
    e.start = start;
    e.frequencyKhz = khz;
    e.mode = QStringLiteral("AM");
    e.station = station;
    e.profile = profile;
    e.source = QStringLiteral("typed");
    return e;
}

// Every field is written and read back as it was; edits and deletes touch
// only their entry; an entry keeps its texts when its station goes.
inline void roundTrip(StationStore &store)
{
    LogStore log(store);
    QSqlError error;
    // hasLog is checked first, and its error text is shown if the log is unavailable.
    QVERIFY2(log.hasLog(&error), qPrintable(error.text()));
    // A real station row, so the entry can carry its number and the station's deletion can be
    // tested below.
    const std::optional<qint64> station = store.addStation(QStringLiteral("Radio Éire"), 6090, QString(), &error);
    QVERIFY(station);

    // Non-ASCII texts, a two-line remark and every optional field are set, so the round trip
    // covers each field.
    LogEntry full = entry(utc(2026, 12, 13, 15, 24, 13), 6090.004, QStringLiteral("Radio Éire"), QStringLiteral("Küste"));
    full.end = utc(2026, 12, 13, 15, 54, 0);
    full.mode = QStringLiteral("SAM");
    full.country = QStringLiteral("Irland");
    full.language = QStringLiteral("E");
    full.target = QStringLiteral("WEu");
    full.site = QStringLiteral("Tullamore");
    full.sinpo = QStringLiteral("45434");
    full.signal = QStringLiteral("S7 (-12 dB)");
    full.remarks = QStringLiteral("Fading;\nzweite Zeile");
    full.receiver = QStringLiteral("Dummy");
    full.stationNumber = *station;
    full.source = QStringLiteral("station");
    full.noSchedule = true;
    full.qslSent = QDate(2026, 12, 14);
    full.qslReceived = QDate(2027, 2, 1);
    full.recording = QStringLiteral("2026-12-13T152413Z_6090.00_Radio_Éire.flac");
    const std::optional<qint64> number = log.add(full, &error);
    QVERIFY2(number, qPrintable(error.text()));
    const std::optional<qint64> other = log.add(entry(utc(2026, 12, 13, 16, 0), 9420, QStringLiteral("ERT")), &error);
    QVERIFY(other);

    // The stored frequency keeps two decimals, so 6090.004 comes back as 6090.00 and the expected
    // value is adjusted before comparing.
    LogEntry expected = full;
    expected.number = *number;
    expected.frequencyKhz = 6090.0;   // two decimals
    std::optional<LogEntry> read = log.find(*number, &error);
    QVERIFY(read);
    QCOMPARE(*read, expected);

    // Cleared texts and a null end must also read back empty, rather than keeping their old
    // values.
    expected.sinpo = QStringLiteral("343");
    expected.remarks.clear();
    expected.end = QDateTime();
    expected.recording.clear();
    QVERIFY(log.update(expected, &error));
    QCOMPARE(*log.find(*number, &error), expected);
    // The update changed only its own entry.
    QCOMPARE(log.find(*other, &error)->station, QStringLiteral("ERT"));

    // The station goes, the entry stays as it was.
    QVERIFY(store.deleteStation(*station, &error));
    QCOMPARE(*log.find(*number, &error), expected);
    QCOMPARE(store.findStation(*station, &error), std::nullopt);

    QVERIFY(log.remove(*other, &error));
    // A missing entry reads as no result without setting error, and removing it again returns
    // false, also without an error.
    QVERIFY(!log.find(*other, &error));
    QVERIFY(!error.isValid());
    QVERIFY(!log.remove(*other, &error));
    QVERIFY(!error.isValid());
    LogEntry missing = expected;
    missing.number = *other;
    // Updating a number that no longer exists also fails without an error.
    QVERIFY(!log.update(missing, &error));
    QVERIFY(!error.isValid());
}

// Station names in the list's order, so pages can be compared as plain string lists.
inline QStringList stations(const QList<LogEntry> &entries)
{
    QStringList names;
    for (const LogEntry &e : entries)
        names << e.station;
    return names;
}

// Pages newest first under every filter, and the counts below the grid.
inline void pagesAndFilters(StationStore &store)
{
    LogStore log(store);
    QSqlError error;
    const QList<LogEntry> entries{
        entry(utc(2026, 1, 1, 10, 0), 6000, QStringLiteral("Rádio Nacional"), QStringLiteral("a")),
        entry(utc(2026, 1, 2, 10, 0), 7000, QStringLiteral("RADIO NACIONAL"), QStringLiteral("a")),
        entry(utc(2026, 1, 2, 10, 0), 7100, QStringLiteral("Voice"), QString()),
        entry(utc(2026, 1, 3, 23, 59, 59), 9420, QStringLiteral("ERT"), QStringLiteral("b")),
        entry(utc(2026, 1, 4, 0, 0), 15000, QStringLiteral("50% Radio_x"), QStringLiteral("b")),
    };
    // Countries and one remark are set on a copy, while entries itself keeps them empty.
    QList<LogEntry> countries = entries;
    countries[0].country = QStringLiteral("Brasil");
    countries[1].country = QStringLiteral("Brasil");
    countries[3].country = QStringLiteral("Greece");
    // Voice has "Nacional" only in its remarks, so the text filter must search remarks too.
    countries[2].remarks = QStringLiteral("über Nacional gehört");
    for (const LogEntry &e : countries)
        QVERIFY2(log.add(e, &error), qPrintable(error.text()));

    // Newest first; the same start in the order of the Numbers, newest first.
    QCOMPARE(stations(log.page({}, std::nullopt, 10, &error)),
             (QStringList{"50% Radio_x", "ERT", "Voice", "RADIO NACIONAL", "Rádio Nacional"}));
    // Page by page from a key gives the same order, nothing twice.
    QStringList paged;
    std::optional<LogKey> key;
    // Each page starts after the key of the previous page's last entry; with 5 entries and a page
    // size of 2 the pages hold 2, 2 and 1, and then an empty page ends the loop.
    for (;;) {
        const QList<LogEntry> page = log.page({}, key, 2, &error);
        if (page.isEmpty())
            break;
        paged << stations(page);
        key = LogStore::keyOf(page.last());
    }
    QCOMPARE(paged, stations(log.page({}, std::nullopt, 10, &error)));

    // Each case gives the filter, the expected stations newest first, and the counts of entries,
    // distinct stations and countries.
    struct Case { LogFilter filter; QStringList expected; LogCounts counts; };
    LogFilter text;
    // Upper case with an accent must still match "Rádio Nacional", "RADIO NACIONAL" and Voice's
    // remark.
    text.text = QStringLiteral("NACIÓNAL");
    LogFilter wild;
    // "%" must match only itself, not any run of text.
    wild.text = QStringLiteral("0% r");
    LogFilter underscore;
    // "_" must match only itself: as a single-character wildcard, "o_" would also match "Voice"
    // and both Nacional spellings.
    underscore.text = QStringLiteral("o_");
    LogFilter days;
    // Both days are included, so ERT at 23:59:59 on 3 January is in, while the entries of 1
    // January and 4 January 00:00 are out.
    days.from = QDate(2026, 1, 2);
    days.to = QDate(2026, 1, 3);
    LogFilter range;
    // Both bounds are included: 7000, 7100 and 9420 are in, while 6000 and 15000 are out.
    range.minKhz = 7000;
    range.maxKhz = 9420;
    LogFilter defaultProfile;
    // An explicitly null profile selects only the entries without one (Voice), whereas an
    // untouched filter selects all entries.
    defaultProfile.profile = QString();
    LogFilter profileB;
    profileB.profile = QStringLiteral("b");
    // Without a filter, 5 names give 4 stations because the two Nacional spellings count as one,
    // and only Brasil and Greece count as countries; the text case gives 3, 2 and 1 the same way.
    const QList<Case> cases{
        {text, {"Voice", "RADIO NACIONAL", "Rádio Nacional"}, {3, 2, 1}},
        {wild, {"50% Radio_x"}, {1, 1, 0}},
        {underscore, {"50% Radio_x"}, {1, 1, 0}},
        {days, {"ERT", "Voice", "RADIO NACIONAL"}, {3, 3, 2}},
        {range, {"ERT", "Voice", "RADIO NACIONAL"}, {3, 3, 2}},
        {defaultProfile, {"Voice"}, {1, 1, 0}},
        {profileB, {"50% Radio_x", "ERT"}, {2, 2, 1}},
        {LogFilter(), {"50% Radio_x", "ERT", "Voice", "RADIO NACIONAL", "Rádio Nacional"}, {5, 4, 2}},
    };
    for (const Case &c : cases) {
        QCOMPARE(stations(log.page(c.filter, std::nullopt, 10, &error)), c.expected);
        QVERIFY2(!error.isValid(), qPrintable(error.text()));
        const LogCounts counts = log.counts(c.filter, &error);
        QCOMPARE(counts.entries, c.counts.entries);
        QCOMPARE(counts.stations, c.counts.stations);
        QCOMPARE(counts.countries, c.counts.countries);
    }
}

// A batch goes in whole or not at all, without what the log holds already.
inline void batchAllOrNothing(StationStore &store)
{
    LogStore log(store);
    QSqlError error;
    // The entry already in the log: 12:00:10, 5000 kHz, WWV.
    QVERIFY(log.add(entry(utc(2026, 3, 1, 12, 0, 10), 5000, QStringLiteral("WWV")), &error));
    const QList<LogEntry> batch{
        entry(utc(2026, 3, 1, 12, 0, 50), 5000.5, QStringLiteral("wwv")),   // same minute, 0.5 kHz, folded
        entry(utc(2026, 3, 1, 12, 1, 0), 5000, QStringLiteral("WWV")),      // next minute
        entry(utc(2026, 3, 1, 12, 1, 30), 5000, QStringLiteral("WWV")),     // repeat within the batch
        entry(utc(2026, 3, 1, 12, 0, 0), 5000.6, QStringLiteral("WWV")),    // 0.6 kHz away
    };
    // -2 is a sentinel, so the check further down shows that addAll really wrote the failing
    // index.
    qsizetype failed = -2;
    // With false nothing is stored, yet the result still counts the 2 entries that would go in:
    // the first folds into the stored entry, the third repeats the second's minute, and the second
    // and fourth remain.
    QCOMPARE(log.addAll(batch, false, &failed, &error), std::optional<qint64>(2));
    QCOMPARE(log.counts({}, &error).entries, 1);
    QCOMPARE(log.addAll(batch, true, &failed, &error), std::optional<qint64>(2));
    QCOMPARE(log.counts({}, &error).entries, 3);
    // Run again, every row now matches a stored entry, so none goes in.
    QCOMPARE(log.addAll(batch, true, &failed, &error), std::optional<qint64>(0));

    // The engine refuses the third entry (no start): nothing of the batch stays.
    QList<LogEntry> broken{entry(utc(2026, 4, 1, 0, 0), 6000, QStringLiteral("A")),
                           entry(utc(2026, 4, 1, 0, 5), 6000, QStringLiteral("B")), LogEntry()};
    broken[2].station = QStringLiteral("C");
    // A failed batch returns nullopt and sets failed to 2, the index of the entry without a start,
    // and the count stays at 3.
    QCOMPARE(log.addAll(broken, true, &failed, &error), std::nullopt);
    QCOMPARE(failed, 2);
    QVERIFY(error.isValid());
    QCOMPARE(log.counts({}, &error).entries, 3);
}

} // namespace logcases
