/*
 * Provides a fixed table of 24 stations and a data-driven table of searches, each with the names
 * it must find. fixtureRows gives the rows a test inserts. addSearchRows declares the columns and
 * adds one named row per case, built by a lambda that fills SearchCriteria in field order. The
 * cases cover frequency bounds and how the box text reads as a number, name matching through the
 * przed and po boxes, quote and wildcard characters, case folding beyond ASCII, and exact country
 * and mode matching.
 */
#pragma once

#include "stations/searchstatement.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

// Needed so QTest::addColumn can hold SearchCriteria values.
Q_DECLARE_METATYPE(SearchCriteria)

// The search semantics as a table, shared by the tests of every engine the
// station list can live in: the same stations and, for each search, the
// names it must find (in any order; the order is checked apart).
namespace searchcases {

struct Row
{
    QString name;
    // A QVariant, so one row can carry a null frequency through an empty QVariant.
    QVariant frequency;
    QString country;
    QString mode;
};

inline QList<Row> fixtureRows()
{
    // Every row is an edge: case and leading blanks in names, quote, %, _ and backslash, non-ASCII
    // letters, a 500-character name, fractional, negative and missing frequencies.
    return {
        {"Radio Berlin", 550, "Germany", "USB"},
        {"Deutsche Welle Radio", 590, "Germany", "USB"},
        {"radio", 500, "Germany", "USB"},
        {"Radio Moscow", 600, "Russia", "AM"},
        {"Radio Freedom", 620, "Germany", "USB"},
        {"Radio Hamburg", 560, "Germany", "LSB"},
        {"Radio Wien", 560, "Austria", "USB"},
        {"BBC", 700, "UK", "AM"},
        {"O'Brien's Radio", 800, "Ireland", "AM"},
        {"100% Radio", 900, "Germany", "FM"},
        {"1000 Radio", 905, "Germany", "FM"},
        {"Radio_1", 910, "Germany", "FM"},
        {"RadioX1", 911, "Germany", "FM"},
        {"back\\slash", 920, QString(), QString()},
        {"Radio West Berlin", 930, "Germany", "USB"},
        {"Ärzte Funk", 940, "Germany", "USB"},
        {"Москва", 950, "Russia", "AM"},
        {QString(500, u'x'), 960, QString(), QString()},
        {"Low", 500.25, QString(), QString()},
        {"Mid", 500.75, QString(), QString()},
        {"Negative", -5, QString(), QString()},
        {"No frequency", QVariant(), QString(), QString()},
        {" radio club", 1000, "Germany", "USB"},
        {"Côte d'Ivoire Radio", 1100, "Côte d'Ivoire", "AM"},
    };
}

// Columns "criteria" (SearchCriteria) and "expected" (QStringList), one row
// per search.
inline void addSearchRows()
{
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QStringList>("expected");

    // All 24 rows except "Negative" (-5) and "No frequency": a search with no frequency bounds
    // still finds only frequencies of 0 or more.
    const QStringList all = {"Radio Berlin", "Deutsche Welle Radio", "radio", "Radio Moscow",
                             "Radio Freedom", "Radio Hamburg", "Radio Wien", "BBC",
                             "O'Brien's Radio", "100% Radio", "1000 Radio", "Radio_1", "RadioX1",
                             "back\\slash", "Radio West Berlin", "Ärzte Funk", "Москва",
                             QString(500, u'x'), "Low", "Mid", " radio club", "Côte d'Ivoire Radio"};
    auto criteria = [](QString frq1, QString frq2, QString name = QString(), bool przed = false,
                       bool po = false, QString country = QString(), QString mode = QString()) {
        // The arguments go into SearchCriteria in declaration order, so that order must match the
        // struct's fields.
        return SearchCriteria{frq1, frq2, name, przed, po, country, mode};
    };

    // 500 to 600, name containing "radio", Germany and USB. This finds Radio Berlin (550),
    // Deutsche Welle Radio (590) and radio (500). Radio Freedom is above 600, Radio Hamburg is LSB
    // and Radio Wien is in Austria.
    QTest::newRow("example")
        << criteria("500", "600", "radio", true, true, "Germany", "USB")
        << QStringList{"Radio Berlin", "Deutsche Welle Radio", "radio"};
    QTest::newRow("both zero: every frequency of 0 or more") << criteria("0", "0") << all;
    QTest::newRow("empty boxes") << criteria("", "") << all;
    // With the upper bound not above the lower, only ≥ 950 applies: 950, 960, 1000 and 1100.
    QTest::newRow("upper below lower: lower bound only")
        << criteria("950", "600")
        << QStringList{"Москва", QString(500, u'x'), " radio club", "Côte d'Ivoire Radio"};
    QTest::newRow("equal bounds: lower bound only")
        << criteria("950", "950")
        << QStringList{"Москва", QString(500, u'x'), " radio club", "Côte d'Ivoire Radio"};
    QTest::newRow("bounds are inclusive")
        << criteria("550", "560") << QStringList{"Radio Berlin", "Radio Hamburg", "Radio Wien"};
    // 500.5 to 500.8 holds only Mid at 500.75. In the next row, 500.1 to 500.5 holds only Low at
    // 500.25.
    QTest::newRow("fractional bounds") << criteria("500.5", "500.8") << QStringList{"Mid"};
    QTest::newRow("fractional lower bound")
        << criteria("500.1", "500.5") << QStringList{"Low"};
    // Unreadable boxes read as 0, so both zero and every frequency of 0 or more.
    QTest::newRow("letters in the boxes read as 0") << criteria("abc", "xyz") << all;
    // The leading number is read and the rest ignored, a leading blank too: 900 to 905 finds 900
    // and 905.
    QTest::newRow("letters after the number")
        << criteria("900kHz", " 905 kHz") << QStringList{"100% Radio", "1000 Radio"};
    // "500,9" reads as 500, so the range starts at 500 and includes "radio" at exactly 500.
    QTest::newRow("comma is no decimal point")
        << criteria("500,9", "600")
        << QStringList{"radio", "Low", "Mid", "Radio Berlin", "Radio Hamburg", "Radio Wien",
                       "Deutsche Welle Radio", "Radio Moscow"};
    QTest::newRow("blanks-only name: no name condition")
        << criteria("0", "0", "   ", true, true) << all;
    // With neither box ticked, the whole name must match; " radio club" fails because of its
    // leading blank.
    QTest::newRow("no box: whole name, any case")
        << criteria("0", "0", "RADIO") << QStringList{"radio"};
    QTest::newRow("przed only: ends with")
        << criteria("0", "0", "radio", true, false)
        << QStringList{"Deutsche Welle Radio", "radio", "O'Brien's Radio", "100% Radio",
                       "1000 Radio", "Côte d'Ivoire Radio"};
    // Begins with "radio" in any case; " radio club" is missing because its first character is a
    // blank.
    QTest::newRow("po only: begins with")
        << criteria("0", "0", "radio", false, true)
        << QStringList{"Radio Berlin", "radio", "Radio Moscow", "Radio Freedom", "Radio Hamburg",
                       "Radio Wien", "Radio_1", "RadioX1", "Radio West Berlin"};
    QTest::newRow("typed blanks count")
        << criteria("0", "0", " radio", false, true) << QStringList{" radio club"};
    QTest::newRow("single quote")
        << criteria("0", "0", "O'Brien", false, true) << QStringList{"O'Brien's Radio"};
    QTest::newRow("percent is literal")
        << criteria("0", "0", "100%", false, true) << QStringList{"100% Radio"};
    // "Radio_1" must not match RadioX1, so the underscore is no single-character wildcard.
    QTest::newRow("underscore is literal")
        << criteria("0", "0", "Radio_1") << QStringList{"Radio_1"};
    QTest::newRow("backslash is literal")
        << criteria("0", "0", "back\\slash") << QStringList{"back\\slash"};
    // In a name, "*" stands for any run of characters, here " " and " West ".
    QTest::newRow("star in the middle")
        << criteria("0", "0", "radio*berlin") << QStringList{"Radio Berlin", "Radio West Berlin"};
    QTest::newRow("500 characters") << criteria("0", "0", QString(500, u'X'))
                                    << QStringList{QString(500, u'x')};
    QTest::newRow("501 characters find nothing") << criteria("0", "0", QString(501, u'x'))
                                                 << QStringList();
    QTest::newRow("umlaut matches its capital")
        << criteria("0", "0", "ärzte", false, true) << QStringList{"Ärzte Funk"};
    QTest::newRow("umlaut in capitals inside a name")
        << criteria("0", "0", "ÄRZTE F", true, true) << QStringList{"Ärzte Funk"};
    QTest::newRow("one letter, an umlaut")
        << criteria("0", "0", "Ä", true, true) << QStringList{"Ärzte Funk"};
    // Both boxes mean "contains": "OW" is found in Radio Moscow and in Low, case ignored.
    QTest::newRow("two letters")
        << criteria("0", "0", "OW", true, true) << QStringList{"Radio Moscow", "Low"};
    QTest::newRow("two letters with an umlaut")
        << criteria("0", "0", "äR", true, true) << QStringList{"Ärzte Funk"};
    QTest::newRow("cyrillic matches its capitals")
        << criteria("0", "0", "МОСКВА") << QStringList{"Москва"};
    QTest::newRow("country") << criteria("0", "0", "", false, false, "Russia")
                             << QStringList{"Radio Moscow", "Москва"};
    // Country must equal the whole text (case ignored), so "Germ" finds nothing.
    QTest::newRow("country is the whole text")
        << criteria("0", "0", "", false, false, "Germ") << QStringList();
    QTest::newRow("country with a quote")
        << criteria("0", "0", "", false, false, "Côte d'Ivoire") << QStringList{"Côte d'Ivoire Radio"};
    QTest::newRow("blanks-only country: no condition")
        << criteria("0", "0", "", false, false, "  ") << all;
    QTest::newRow("mode") << criteria("0", "0", "", false, false, "", "FM")
                          << QStringList{"100% Radio", "1000 Radio", "Radio_1", "RadioX1"};
    QTest::newRow("country and mode")
        << criteria("0", "0", "", false, false, "Germany", "LSB") << QStringList{"Radio Hamburg"};
    QTest::newRow("country and mode in other case")
        << criteria("0", "0", "", false, false, "GERMANY", "lsb") << QStringList{"Radio Hamburg"};
    // Unlike in names, "*" in a country and "%" in a mode are plain characters, so both find
    // nothing.
    QTest::newRow("star in a country is no wildcard")
        << criteria("0", "0", "", false, false, "Germ*") << QStringList();
    QTest::newRow("percent in a mode is no wildcard")
        << criteria("0", "0", "", false, false, "", "%") << QStringList();
}

} // namespace searchcases
