#include "link/receivercommand.h"

#include "app/numbers.h"

namespace receiver {

namespace {

// One command byte from two characters, read the way the program reads any
// number with a leading "&H": hexadecimal digits from the left, none giving 0.
char hexPair(const QString &pair)
{
    return char(int(num::val(QStringLiteral("&H") + pair)) & 0xFF);
}

} // namespace

QByteArray frequencyCommand(const QString &frequencyText)
{
    const QString digits = (QStringLiteral("0000000") + frequencyText).right(7);
    QByteArray command;
    command.reserve(6);
    command.append(CommandPrefix);
    command.append(FrequencyOpcode);
    command.append(hexPair(digits.mid(0, 2)));
    command.append(hexPair(digits.mid(2, 2)));
    command.append(hexPair(digits.mid(4, 2)));
    // The seventh digit is the 10 Hz place; the hertz nibble is always 0.
    command.append(hexPair(digits.mid(6, 1) + QLatin1Char('0')));
    return command;
}

QByteArray resetCommand()
{
    QByteArray command;
    command.append(CommandPrefix);
    command.append(ResetOpcode);
    return command;
}

} // namespace receiver
