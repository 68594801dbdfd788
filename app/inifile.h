#pragma once

#include <QString>

#include <functional>

// The settings file VELM.INI, read and written with the semantics of the
// classic private-profile calls:
//  - section and key names match without regard to case; blanks around
//    names and values are trimmed; a value in matching single or double
//    quotes comes back without them;
//  - a key present with an empty value reads as empty text; a missing file,
//    section or key gives the default; a read returns at most 254 characters;
//  - a write replaces the first matching key or appends it to its section
//    (creating section and file as needed) and keeps every other line as it
//    was; the file is replaced atomically (WholeFileWriter: each write, the
//    sync and the close checked), so a crash or a full disk never leaves half
//    a file (a temporary file that a crash leaves beside it is removed by a
//    later write, once it is ten seconds old); a failed write leaves the
//    file as it was and is passed to the failure handler, if one is set;
//  - a line whose first non-blank character is ';' is a comment; lines
//    before the first section header belong to no section; an empty section
//    or key name reads the default and writes nothing;
//  - a value that the read would alter (blanks at either end, or matching
//    quotes around it) is written inside double quotes, so every value reads
//    back as written; line breaks in a value are written as blanks; the
//    default is cut to 254 characters like a stored value;
//  - a file without its owner's write permission is left alone, even by root;
//  - files are written in UTF-8; a file that is not valid UTF-8 is read as
//    Windows-1252; line ends of an existing file are kept, new files get "\n".
// Nothing is cached: every call goes to the file.

QString INI_READ(const QString &section, const QString &key, const QString &defaultValue,
                 const QString &file);
void INI_WRITE(const QString &section, const QString &key, const QString &value,
               const QString &file);

// Called on the GUI thread by every write of a settings file that fails
// (INI_WRITE, and SaveSetting for the per-user store), with the file and the
// reason ("Permission denied", "No space left on device", ...). An empty
// function (the default) makes failed writes silent.
using IniWriteFailureHandler = std::function<void(const QString &file, const QString &reason)>;
void setIniWriteFailureHandler(IniWriteFailureHandler handler);
// Hands a failed settings write to that handler.
void reportSettingsWriteFailure(const QString &file, const QString &reason);

// The pure core of the two calls, on file contents, for tests and fuzzing.
namespace ini {
constexpr int MaxValueLength = 254;
QString decode(const QByteArray &bytes);   // UTF-8, or Windows-1252 when not valid UTF-8
QString decodeWindows1252(const QByteArray &bytes);
// Windows-1252 bytes of the text; a character it has not becomes "?".
QByteArray encodeWindows1252(const QString &text);
QString lookup(const QString &contents, const QString &section, const QString &key,
               const QString &defaultValue);
QString update(const QString &contents, const QString &section, const QString &key,
               const QString &value);
} // namespace ini
