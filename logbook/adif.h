#pragma once

#include "logbook/logentry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// The log in ADIF 3.1.6: ADI (tagged ASCII text) and ADX (XML, UTF-8).
//
// Each entry is written as a listener's reception: SWL Y, QSO_DATE and
// TIME_ON (QSO_DATE_OFF, TIME_OFF), FREQ in MHz, MODE/SUBMODE where ADIF
// knows the mode (USB and LSB as SSB with that submode; any other mode
// goes only into APP_MAREND_MODE), BAND where the frequency lies in an
// ADIF band, CALL and NAME the station, COUNTRY, RST_SENT the SINPO,
// COMMENT the remarks (NOTES as well when they run over several lines),
// MY_RIG the receiver, QSL_SENT/QSLSDATE and QSL_RCVD/QSLRDATE, and
// APP_MAREND_* fields for the rest (LANGUAGE, TARGET, SITE, SIGNAL,
// PROFILE, SOURCE, NOSCHEDULE, RECORDING). ADI texts are ASCII with the accents
// folded (logbook::asciiText), each length counting bytes; ADX keeps every
// text exactly in the _INTL fields beside the ASCII ones and in APP fields
// of type I.
namespace adif {

inline QString version() { return QStringLiteral("3.1.6"); }

// The ADIF band of a frequency in kHz ("40m"), empty outside every band.
QString band(double khz);

// MODE and SUBMODE of a receiver's mode name; both empty when ADIF does
// not know the mode.
struct AdifMode
{
    QString mode;
    QString submode;
};
AdifMode adifMode(const QString &receiverMode);

QByteArray adiHeader(const QDateTime &created, const QString &programVersion);
QByteArray adiRecord(const LogEntry &entry);

QByteArray adxHeader(const QDateTime &created, const QString &programVersion);
QByteArray adxRecord(const LogEntry &entry);
QByteArray adxFooter();

// What a reading found: the entries in file order, or an error naming the
// line (ADI) or record, and the field.
struct ReadResult
{
    QList<LogEntry> entries;
    QString error;                 // empty when the whole file was read
    QMap<QString, int> unknown;    // fields this program does not read, and how often
    int reports = 0;               // RST reports that are no SINPO/SIO, kept in the remarks
};

// An ADI file as loggers write it: UTF-8 or Windows-1252 texts (the whole
// file is UTF-8 when it reads as such), lengths in bytes, field names in
// any case and order, the header and <EOH> optional, text between fields
// ignored. source names the file in errors.
ReadResult readAdi(const QByteArray &data, const QString &source);
// An ADX file.
ReadResult readAdx(const QByteArray &data, const QString &source);

// Whether the data looks like ADX (XML) rather than ADI.
bool looksLikeAdx(const QByteArray &data);

} // namespace adif
