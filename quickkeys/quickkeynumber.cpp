#include "quickkeys/quickkeynumber.h"

#include "app/numbers.h"

qint32 quickKeyNumber(const QString &tag)
{
    // num::val would read "&H10" as 16; a record number is only ever
    // written in decimal, so a radix prefix is "no leading number".
    for (const QChar c : tag) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            continue;
        if (c == u'&')
            return 0;
        break;
    }
    bool fits = false;
    const qint32 number = num::roundToInt32(num::val(tag), &fits);
    return fits ? number : 0;
}
