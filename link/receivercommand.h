#pragma once

#include <QByteArray>
#include <QString>

// The receiver's wire format. Every command starts with 0xC2.
namespace receiver {

constexpr char CommandPrefix = char(0xC2);
constexpr char FrequencyOpcode = char(0x14);
constexpr char ResetOpcode = char(0x00);
constexpr char Acknowledge = char(0x02);

// The six-byte frequency command for a frequency command text (10 Hz units
// as decimal digits): "0000000" + text, last seven characters, read as pairs
// of hexadecimal digits ("d1d2", "d3d4", "d5d6", "d70"); a pair is read from
// the left up to the first non-hex character, so "4x" gives 0x04 and "x4" 0
// (blanks are skipped, as in every number the program reads).
QByteArray frequencyCommand(const QString &frequencyText);

// The two-byte reset command.
QByteArray resetCommand();

} // namespace receiver
