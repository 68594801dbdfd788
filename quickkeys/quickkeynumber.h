#pragma once

#include <QString>
#include <QtGlobal>

// The record number held in a tag text: a quick key's tag ("1234", "0",
// "=0") or the main window's STATION tag. Blanks are ignored anywhere and the
// leading decimal number is taken (sign, digits, one full stop, an exponent
// as the program's other number fields allow, so " 12 " is 12 and "1e3" is
// 1000); text that does not start with one ("", "=0", "abc", and the
// "&H"/"&O" radix forms, which are not decimal) gives 0. The value is
// rounded half to even. A number outside the signed 32-bit range gives 0
// as well: such a tag can only come from editing the settings file by hand,
// and 0 makes its recall a no-op instead of a clamp to some real record.
qint32 quickKeyNumber(const QString &tag);
