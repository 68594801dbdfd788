/*
 * Keeps the process's profile name in a single static string, written by setCurrent and read by
 * current, and builds the window caption and bus name from it; the empty name gives the plain
 * caption and the bus name without a suffix. A valid name has 1 to MaxNameLength ASCII letters,
 * digits, '-' or '_'.
 */
#include "app/profile.h"

namespace profile {

namespace {

// A function-local static exists from its first use, whatever the order of static initialisation.
QString &currentName()
{
    static QString name;
    return name;
}

} // namespace

bool isValidName(const QString &name)
{
    if (name.isEmpty() || name.size() > MaxNameLength)
        return false;
    for (QChar c : name) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                             || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

QString nameRefusal(const QString &name)
{
    if (isValidName(name))
        return QString();
    return QStringLiteral("invalid profile name '%1': use 1 to %2 letters, digits, - and _")
        .arg(name)
        .arg(MaxNameLength);
}

QString current()
{
    return currentName();
}

void setCurrent(const QString &name)
{
    currentName() = name;
}

QString windowCaption()
{
    const QString caption = QStringLiteral("MAREND V7712");
    return current().isEmpty() ? caption : caption + QStringLiteral(" [") + current() + u']';
}

QString busName()
{
    // Bus name elements may not start with a digit; "MAREND_" keeps a name
    // such as "2" valid.
    return current().isEmpty() ? QStringLiteral("MAREND.class_mcomm")
                               : QStringLiteral("MAREND_%1.class_mcomm").arg(current());
}

} // namespace profile
