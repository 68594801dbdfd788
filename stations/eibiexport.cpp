/*
 * Reads every schedule line through wholeSchedule and writes the header, then each line as
 * semicolon-joined fields, encoded by ini::encodeWindows1252 and ended with CRLF. A failed query
 * or write stops at once with -1 and *error set. Lines written before the failure stay in out.
 */
#include "stations/eibiexport.h"

#include "app/inifile.h"
#include "stations/schedule.h"
#include "stations/stationstore.h"

#include <QIODevice>

const char *const kEibiHeader =
    "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;";

qint64 exportEibiSchedule(const StationStore &store, QIODevice &out, QString *error)
{
    QSqlError sqlError;
    const QList<ScheduleLine> lines = wholeSchedule(store, &sqlError);
    if (sqlError.isValid()) {
        *error = engineErrorText(sqlError);
        return -1;
    }
    // A short write counts as a failure: the byte count written must equal the encoded size, or
    // the lambda returns false with the device's error text.
    auto write = [&](const QString &line) {
        const QByteArray bytes = ini::encodeWindows1252(line) + "\r\n";
        if (out.write(bytes) != bytes.size()) {
            *error = out.errorString();
            return false;
        }
        return true;
    };
    if (!write(QString::fromLatin1(kEibiHeader)))
        return -1;
    QStringList fields;
    for (const ScheduleLine &line : lines) {
        fields = {scheduleFrequencyText(line.frequency), line.time, line.days, line.country, line.name,
                  line.language, line.target, line.remarks, line.persistence, line.validFrom, line.validTo};
        // A value holds no separator and no line break, which would split it.
        for (QString &field : fields)
            field.replace(u';', u',').replace(u'\r', u' ').replace(u'\n', u' ');
        if (!write(fields.join(u';')))
            return -1;
    }
    // The header is not counted, so an empty schedule writes just the header line and returns 0.
    return lines.size();
}
