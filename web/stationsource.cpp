/*
 * Supplies the web page's quick keys, mode list and station search from the program's settings
 * file and station store. quickKeys reads the 63 slots from the settings file's QUICK KEY section
 * each time it is called. search turns a SearchRequest into the store's search criteria and reads
 * one slice of rows. It reads one row more than asked for, so it can tell whether more rows follow
 * without a separate count.
 */
#include "web/stationsource.h"

#include "app/inifile.h"
#include "quickkeys/quickkeynumber.h"
#include "stations/stationactions.h"
#include "stations/stationstore.h"

#include <QSqlQuery>
#include <QSqlRecord>

StationPageSource::StationPageSource(StationStore &store, QString iniFile)
    : m_store(store), m_iniFile(std::move(iniFile)), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

QList<web::QuickKey> StationPageSource::quickKeys() const
{
    static const QString Section = QStringLiteral("QUICK KEY");
    QList<web::QuickKey> keys;
    // Indices 0 to 62 match the range protocol.cpp accepts for a quickKey command.
    for (int i = 0; i < 63; ++i) {
        const QString suffix = QString::number(i);
        web::QuickKey key;
        key.index = i;
        key.number = quickKeyNumber(INI_READ(Section, QStringLiteral("QUICK_NR") + suffix, QStringLiteral("0"), m_iniFile));
        // A caption is read only for a key that recalls a station; an unset key keeps an empty
        // caption.
        if (key.number > 0)
            key.caption = INI_READ(Section, QStringLiteral("QUICK_TXT") + suffix, QString(), m_iniFile);
        keys << key;
    }
    return keys;
}

QStringList StationPageSource::modes() const
{
    return {QStringLiteral("AM"),   QStringLiteral("SAM"),   QStringLiteral("USB"),    QStringLiteral("LSB"),
            QStringLiteral("CW"),   QStringLiteral("CWR"),   QStringLiteral("RTTY"),   QStringLiteral("RTTYR"),
            QStringLiteral("FM"),   QStringLiteral("WFM"),   QStringLiteral("PKTUSB"), QStringLiteral("PKTLSB"),
            QStringLiteral("DSB")};
}

QList<web::StationRow> StationPageSource::search(const web::SearchRequest &request, int limit, bool *more,
                                                 QString *error)
{
    SearchCriteria criteria;
    criteria.frq1 = request.fromKHz;
    criteria.frq2 = request.toKHz;
    criteria.name = request.name;
    criteria.przed = true;
    criteria.po = true;
    criteria.onAirNow = request.onAirNow;
    // "On the air now" is judged at m_clock's time, the current UTC time unless setClock replaced
    // the clock.
    criteria.onAirAt = m_clock();
    ResultSlice slice;
    slice.offset = request.offset;
    // With limit 50, 51 rows are read; if 51 come back, more is true and the list is cut to 50.
    slice.limit = limit + 1;   // one more says whether more follow
    QList<web::StationRow> rows;
    QSqlError failure;
    const bool ok = m_store.readRows(
        m_store.resultStatement(criteria, slice),
        [&](const QSqlQuery &q) {
            const QSqlRecord record = q.record();
            StationRecord station;
            station.number = q.value(record.indexOf(QStringLiteral("Number"))).toLongLong();
            station.frequency = q.value(record.indexOf(QStringLiteral("FREQUENCY")));
            web::StationRow row;
            row.number = station.number;
            row.frequency = StationActions::frequencyText(station);
            row.name = q.value(record.indexOf(QStringLiteral("NAME"))).toString();
            row.country = q.value(record.indexOf(QStringLiteral("COUNTRY"))).toString();
            row.mode = q.value(record.indexOf(QStringLiteral("MODE"))).toString();
            rows << row;
        },
        nullptr, &failure);
    // On failure the error is set, more is left untouched and no rows are returned.
    if (!ok) {
        *error = QStringLiteral("The search failed: %1").arg(m_store.operatorText(failure));
        return {};
    }
    *more = rows.size() > limit;
    if (*more)
        rows.resize(limit);
    return rows;
}
