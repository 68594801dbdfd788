/*
 * Tests the INI settings module on real files: byte decoding, lookup and update on plain text, and
 * INI_READ and INI_WRITE against files on disk. init gives every test row a new temporary
 * directory, so no row sees files left by another. legacyCopy puts a writable copy of the legacy
 * fixture there. readLegacyFile and writeIntoLegacyFile share the rows from legacyReads, so the
 * same reads must hold before and after writes. Write failures are seen only through the handler
 * set with setIniWriteFailureHandler.
 */
#include "app/inifile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

// The settings file on real files: reading the legacy file, writes that keep
// everything else, round trips of awkward values, failures that stay silent
// and damaged files that must not crash.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void decode_data();
    void decode();
    void readLegacyFile_data();
    void readLegacyFile();
    void writeIntoLegacyFile();
    void lookup_data();
    void lookup();
    void update_data();
    void update();
    void roundTrip_data();
    void roundTrip();
    void missingFile();
    void failedWriteKeepsFileAndIsReported_data();
    void failedWriteKeepsFileAndIsReported();
    void damagedFile_data();
    void damagedFile();

private:
    // Resolves a name inside the current temporary directory, so it needs init to have run first.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString legacyCopy() const;

    // Replaced by init for each row; the old directory is removed with its files when the previous
    // pointer is released.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The fixture is never written. Tests work on copies made by legacyCopy.
const QString LegacyFixture = QStringLiteral(MAREND_TEST_FIXTURES "/legacy-VELM.INI");

// Gives an empty array when the file cannot be opened, so a missing file and an empty one read the
// same here.
QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes sure shorter contents leave no tail of an earlier file.
void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// name becomes the QTest row tag, so it must stay unique within legacyReads.
struct ExpectedRead
{
    const char *name;
    QString section;
    QString key;
    QString defaultValue;
    QString expected;
};

// What the legacy file must give, before and after writes into it.
QList<ExpectedRead> legacyReads()
{
    // Most rows expect a value that differs from their default, so falling back would fail them.
    // The last three expect the default: a missing key, a key found only in another section, and a
    // missing section.
    return {
        {"plain value", "MAREND", "FRQ", "10", "15000.50"},
        {"key in other case, blanks around =", "MAREND", "FRQ_FROM", "1", "9500"},
        {"blanks around value", "MAREND", "FRQ_TO", "29999", "12000"},
        {"double quotes", "MAREND", "SCAN_STEP", "10", "5000"},
        {"single quotes", "MAREND", "SCAN_DWELL", "10", "250"},
        {"empty value is not the default", "MAREND", "FRQ_STEP", "100", ""},
        {"line settings with commas", "mARend", "settings", "2400,n,8,1", "9600,n,8,1"},
        {"section in other case", "SEARCH DB", "NAME", "", "Deutsche Welle"},
        {"Windows-1252 umlaut", "QUICK KEY", "QUICK_TXT0", "", "Radio Österreich International Kurzwelle"},
        {"Windows-1252 capital umlaut", "QUICK KEY", "QUICK_TXT2", "", "Überseedienst"},
        {"300 characters cut to 254", "QUICK KEY", "QUICK_TXT3", "", QString(254, u'X')},
        {"semicolon inside value", "QUICK KEY", "QUICK_TXT4", "", "Stimme ; mit Semikolon"},
        {"second = is part of the value", "QUICK KEY", "QUICK_NR1", "0", "=0"},
        {"unrelated section", "Unrelated", "KEEP", "", "this line and its section must survive every write"},
        {"missing key", "MAREND", "PRESELECTOR_X", "dflt", "dflt"},
        {"key only in another section", "MAREND", "FRQ1", "dflt", "dflt"},
        {"missing section", "NO SUCH", "FRQ", "10", "10"},
    };
}

void addLegacyRows()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("expected");
    // Values are streamed in column order: section, key, default, expected.
    for (const ExpectedRead &r : legacyReads())
        QTest::newRow(r.name) << r.section << r.key << r.defaultValue << r.expected;
}

} // namespace

void TestIniFile::init()
{
    // A new directory for each row, created before the row runs.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestIniFile::legacyCopy() const
{
    const QString copy = path(QStringLiteral("VELM.INI"));
    QFile::copy(LegacyFixture, copy);
    // Owner read and write are set on the copy so that INI_WRITE can change it, whatever rights
    // came with the fixture.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    return copy;
}

void TestIniFile::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // Valid UTF-8 is decoded as UTF-8. The rows that follow show that bytes which are not valid
    // UTF-8 are read as Windows-1252.
    QTest::newRow("UTF-8") << QByteArray("\xc3\x96sterreich \xe2\x82\xac") << "Österreich €";
    // A leading byte order mark is dropped.
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xef\xbb\xbf[A]") << "[A]";
    QTest::newRow("Windows-1252 umlaut") << QByteArray("\xd6sterreich") << "Österreich";
    QTest::newRow("Windows-1252 euro and quotes")
            << QByteArray("\x80 \x93x\x94") << QString::fromUtf8("€ “x”");
    // A byte that Windows-1252 leaves unassigned becomes the code point with the same value.
    QTest::newRow("Windows-1252 unassigned byte") << QByteArray("a\x81") << QString::fromUtf16(u"a\u0081");
    // A truncated sequence makes the whole input fall back to Windows-1252, so the lead byte shows
    // as Ã rather than as a replacement character.
    QTest::newRow("UTF-8 cut off at the end") << QByteArray("a\xc3") << "aÃ";
    // The explicit length of 3 keeps the NUL on both sides; without it, both literals would end at
    // the NUL.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
}

void TestIniFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ini::decode(bytes), expected);
}

void TestIniFile::readLegacyFile_data()
{
    addLegacyRows();
}

void TestIniFile::readLegacyFile()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, defaultValue);
    QFETCH(QString, expected);
    // Each row reads its own fresh copy.
    QCOMPARE(INI_READ(section, key, defaultValue, legacyCopy()), expected);
}

void TestIniFile::writeIntoLegacyFile()
{
    const QString file = legacyCopy();
    // before is decoded by the module's own rules. The result is then read as strict UTF-8, so the
    // writes must re-encode the whole file as UTF-8 even though the fixture holds Windows-1252
    // bytes.
    const QString before = ini::decode(readBytes(file));

    // The lower-case frq finds FRQ, and the line keeps its FRQ spelling.
    INI_WRITE("MAREND", "frq", "12345.68", file);
    INI_WRITE("MAREND", "FRQ_FROM", "9600", file);
    // QUICK_TXT5 is new, so it goes right after the last key line of the section, QUICK_NR4=abc.
    INI_WRITE("QUICK KEY", "QUICK_TXT5", "Neu", file);
    // A missing section is appended at the end after a blank line.
    INI_WRITE("NEW SECTION", "K", "v", file);

    // Every line is kept as it was, the new ones take the file's CRLF.
    QString expected = before;
    expected.replace("\r\nFRQ=15000.50\r\n", "\r\nFRQ=12345.68\r\n");
    expected.replace("\r\nfrq_from = 9500\r\n", "\r\nfrq_from = 9600\r\n");
    expected.replace("\r\nQUICK_NR4=abc\r\n", "\r\nQUICK_NR4=abc\r\nQUICK_TXT5=Neu\r\n");
    expected.append("\r\n[NEW SECTION]\r\nK=v\r\n");
    const QByteArray after = readBytes(file);
    QStringDecoder strictUtf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Stateless keeps this call independent of earlier input, and hasError then flags any invalid
    // sequence.
    QCOMPARE(strictUtf8(after), expected);
    QVERIFY(!strictUtf8.hasError());

    // All other legacy reads, including the untouched unrelated section, must still hold. FRQ and
    // FRQ_FROM are skipped because their values changed.
    for (const ExpectedRead &r : legacyReads()) {
        if (r.key != "FRQ" && r.key != "FRQ_FROM")
            QCOMPARE(INI_READ(r.section, r.key, r.defaultValue, file), r.expected);
    }
    QCOMPARE(INI_READ("MAREND", "FRQ", "", file), QStringLiteral("12345.68"));
    QCOMPARE(INI_READ("QUICK KEY", "QUICK_TXT5", "", file), QStringLiteral("Neu"));
    // Names in another case still find the new section and key.
    QCOMPARE(INI_READ("New Section", "k", "", file), QStringLiteral("v"));
}

void TestIniFile::lookup_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("defaultValue");

    // Blanks are trimmed from header names, keys, values and the arguments before comparing.
    QTest::newRow("blanks around names") << "[ S ]\n\t K  = v \n" << " s" << "k " << "v" << "default";
    QTest::newRow("comment is not a key") << "[S]\n;K=1\n  ; K=2\n" << "S" << "K" << "default" << "default";
    // Lines before the first header belong to no section, and an empty section name does not reach
    // them.
    QTest::newRow("lines before the first section") << "K=1\n[S]\n" << "S" << "K" << "default" << "default";
    QTest::newRow("no section name given") << "K=1\n[S]\n" << "" << "K" << "default" << "default";
    QTest::newRow("first of two keys") << "[S]\nK=1\nK=2\n" << "S" << "K" << "1" << "default";
    // A section that occurs twice is searched through both parts in file order.
    QTest::newRow("same section twice") << "[S]\n[T]\nK=t\n[s]\nK=2\n" << "S" << "K" << "2" << "default";
    QTest::newRow("line without =") << "[S]\nK\nK=2\n" << "S" << "K" << "2" << "default";
    // Quotes are stripped only when the first and last characters are the same quote.
    QTest::newRow("quotes that do not match") << "[S]\nK=\"abc'\n" << "S" << "K" << "\"abc'" << "default";
    QTest::newRow("quotes inside") << "[S]\nK=a \"b\" c\n" << "S" << "K" << "a \"b\" c" << "default";
    // A lone quote is both first and last, yet it is kept, so stripping needs at least two
    // characters.
    QTest::newRow("one quote only") << "[S]\nK=\"\n" << "S" << "K" << "\"" << "default";
    QTest::newRow("blanks inside quotes") << "[S]\nK=\"  x \"\n" << "S" << "K" << "  x " << "default";
    // Only ASCII blanks are trimmed, so the trailing U+00A0 stays.
    QTest::newRow("no-break space is not a blank") << QString::fromUtf16(u"[S]\nK=x\u00a0") << "S" << "K"
                                                  << QString::fromUtf16(u"x\u00a0") << "default";
    QTest::newRow("no final line end") << "[S]\nK=v" << "S" << "K" << "v" << "default";
    // A header without a closing bracket still opens section S.
    QTest::newRow("header without ]") << "[S\nK=v\n" << "S" << "K" << "v" << "default";
    // The default is cut to 254 characters, just like a value read from the file.
    QTest::newRow("default cut to 254") << "" << "S" << "K" << QString(254, u'd') << QString(300, u'd');
}

void TestIniFile::lookup()
{
    QFETCH(QString, contents);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(QString, defaultValue);
    QCOMPARE(ini::lookup(contents, section, key, defaultValue), expected);
}

void TestIniFile::update_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("replace keeps spelling and blanks")
            << "[s]\nfrq_from = 9500\n" << "S" << "FRQ_FROM" << "1" << "[s]\nfrq_from = 1\n";
    QTest::newRow("replace the first of two")
            << "[S]\nK=1\nK=2\n" << "S" << "K" << "3" << "[S]\nK=3\nK=2\n";
    QTest::newRow("key found in the section's second part")
            << "[S]\n[T]\nK=t\n[s]\nK=2\n" << "S" << "K" << "3" << "[S]\n[T]\nK=t\n[s]\nK=3\n";
    QTest::newRow("new key goes to the section's first part")
            << "[S]\n[T]\n[s]\nK=2\n" << "S" << "N" << "1" << "[S]\nN=1\n[T]\n[s]\nK=2\n";
    QTest::newRow("append after the section's last key")
            << "[A]\nX=1\n; note\n\n[B]\nY=2\n" << "A" << "Z" << "3"
            << "[A]\nX=1\nZ=3\n; note\n\n[B]\nY=2\n";
    QTest::newRow("append to an empty section") << "[A]\n[B]\n" << "a" << "X" << "1" << "[A]\nX=1\n[B]\n";
    QTest::newRow("append to a last line without line end")
            << "[A]\nX=1" << "A" << "Y" << "2" << "[A]\nX=1\nY=2";
    QTest::newRow("new section") << "[A]\nX=1\n" << "B" << "Y" << "2" << "[A]\nX=1\n\n[B]\nY=2\n";
    QTest::newRow("new section after a blank line")
            << "[A]\nX=1\n\n" << "B" << "Y" << "2" << "[A]\nX=1\n\n[B]\nY=2\n";
    QTest::newRow("new section, no final line end")
            << "[A]\nX=1" << "B" << "Y" << "2" << "[A]\nX=1\n\n[B]\nY=2\n";
    QTest::newRow("empty file") << "" << "B" << "Y" << "2" << "[B]\nY=2\n";
    QTest::newRow("CRLF kept") << "[A]\r\nX=1\r\n" << "A" << "Y" << "2" << "[A]\r\nX=1\r\nY=2\r\n";
    QTest::newRow("mixed line ends: the line before the new key keeps its own")
            << "[A]\r\nX=1\n[B]\r\n" << "A" << "Y" << "2" << "[A]\r\nX=1\nY=2\n[B]\r\n";
    QTest::newRow("key before the first section is another key")
            << "X=0\n[A]\n" << "A" << "X" << "1" << "X=0\n[A]\nX=1\n";
    QTest::newRow("commented-out key stays")
            << "[A]\n;X=0\nX=1\n" << "A" << "X" << "2" << "[A]\n;X=0\nX=2\n";
    QTest::newRow("value with blanks is quoted")
            << "[A]\nX=1\n" << "A" << "X" << " x" << "[A]\nX=\" x\"\n";
    // A key that is blank after trimming leaves the text unchanged.
    QTest::newRow("no key given") << "[A]\n" << "A" << " " << "1" << "[A]\n";
}

void TestIniFile::update()
{
    QFETCH(QString, contents);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(ini::update(contents, section, key, value), expected);
}

void TestIniFile::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // Ten Ä plus 290 y make 300 characters. The expected cut to 254 counts characters, not encoded
    // bytes.
    const QString long300 = QStringLiteral("Ä").repeated(10) + QString(290, u'y');
    const QStringList sameBack = {
        "15000.50", "", "2400,n,8,1", "\"quoted\"", "'single'", "\"", "\"'", "a\"b\"",
        "semi ; colon", ";starts like a comment", "a=b=c", "[not a section]", "  leading",
        "trailing  ", "\t", "Radio Österreich €", QString(254, u'z'),
    };
    for (const QString &v : sameBack)
        QTest::newRow(qPrintable(v.isEmpty()      ? QStringLiteral("empty")
                                 : v.size() > 20 ? QString::number(v.size()) + " chars"
                                                 : v))
                << v << v;
    QTest::newRow("300 chars") << long300 << long300.left(254);
    // Each CR and each LF becomes one blank, so a\r\nb gives two blanks.
    QTest::newRow("line break becomes a blank") << "a\r\nb\nc" << "a  b c";
}

void TestIniFile::roundTrip()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);

    const QString file = path("VELM.INI");
    // BEFORE and AFTER must survive both the replace and the append.
    writeBytes(file, "[MAREND]\nBEFORE=1\nKEY=old\nAFTER=2\n");

    // The first write replaces an existing key and the second appends a new one; both must read
    // back the same.
    INI_WRITE("MAREND", "KEY", value, file);
    QCOMPARE(INI_READ("MAREND", "KEY", "default", file), expected);
    INI_WRITE("MAREND", "NEWKEY", value, file);
    QCOMPARE(INI_READ("MAREND", "NEWKEY", "default", file), expected);
    QCOMPARE(INI_READ("MAREND", "BEFORE", "", file), QStringLiteral("1"));
    QCOMPARE(INI_READ("MAREND", "AFTER", "", file), QStringLiteral("2"));
}

void TestIniFile::missingFile()
{
    const QString file = path("VELM.INI");
    QCOMPARE(INI_READ("MAREND", "FRQ", "10", file), QStringLiteral("10"));
    // Reading must not create the file.
    QVERIFY(!QFile::exists(file));

    INI_WRITE("MAREND", "FRQ", "10", file);
    // A new file gets LF line ends and no blank line before its first section.
    QCOMPARE(readBytes(file), QByteArray("[MAREND]\nFRQ=10\n"));

    // Nothing is cached: a change made behind the reader's back is seen.
    writeBytes(file, "[MAREND]\nFRQ=20\n");
    QCOMPARE(INI_READ("MAREND", "FRQ", "10", file), QStringLiteral("20"));
}

void TestIniFile::failedWriteKeepsFileAndIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory that cannot exist") << "under a regular file";
    QTest::newRow("read-only file") << "read-only file";
    // /proc takes no new regular files, so the write fails there as well.
    QTest::newRow("read-only system directory") << "/proc";
}

void TestIniFile::failedWriteKeepsFileAndIsReported()
{
    QFETCH(QString, kind);

    const QByteArray contents("[MAREND]\nFRQ=10\n");
    QString file;
    if (kind == "under a regular file") {
        writeBytes(path("plain"), contents);
        file = path("plain/VELM.INI");
    } else if (kind == "read-only file") {
        file = path("VELM.INI");
        writeBytes(file, contents);
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        // Skipped where there is no procfs.
        if (!QFile::exists("/proc/self"))
            QSKIP("no /proc on this system");
        file = "/proc/VELM.INI";
    }

    QStringList reported;
    // The lambda holds a reference to reported and is removed again before the function returns.
    setIniWriteFailureHandler([&](const QString &failed, const QString &reason) {
        reported << failed + QStringLiteral(": ") + reason;
    });
    INI_WRITE("MAREND", "FRQ", "20", file);
    // The value the file already holds needs no write, so nothing fails.
    if (kind == "read-only file")
        INI_WRITE("MAREND", "FRQ", "10", file);
    // An empty handler turns reporting off, so the next write fails without adding to reported.
    setIniWriteFailureHandler({});
    INI_WRITE("MAREND", "FRQ", "30", file);   // no handler: silent

    // Only the first write is reported: the handler was off for the last one, and the read-only
    // row's second write changed nothing.
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported.first().startsWith(file + QStringLiteral(": ")), qPrintable(reported.first()));
    // A reason must follow the separator.
    QVERIFY2(reported.first().size() > file.size() + 2, "no reason given");
    // The read-only file keeps its old value. In the other cases no file was ever made, so the
    // default comes back.
    QCOMPARE(INI_READ("MAREND", "FRQ", "default", file),
             kind == "read-only file" ? QStringLiteral("10") : QStringLiteral("default"));
    if (kind == "read-only file")
        QCOMPARE(readBytes(file), contents);
    else
        QVERIFY(!QFile::exists(file));
    // The regular file standing where a directory would be is left as it was.
    if (kind == "under a regular file")
        QCOMPARE(readBytes(path("plain")), contents);
}

void TestIniFile::damagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray random(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run.
    QRandomGenerator generator(20240611);
    for (char &c : random)
        c = char(generator.bounded(256));
    // sizeof counts the terminating NUL, so one byte is taken off below; the inner NULs stay
    // because the length is given.
    const char nuls[] = "[MAREND]\0FRQ=1\n\0\0\0[MAREND\n=\n[]\n";
    QTest::newRow("random bytes") << random;
    QTest::newRow("NULs and broken headers") << QByteArray(nuls, sizeof nuls - 1);
    // 4 << 20 is 4 MiB of x in a single value line.
    QTest::newRow("one very long line") << QByteArray("[MAREND]\nFRQ=") + QByteArray(4 << 20, 'x');
    QTest::newRow("only line ends") << QByteArray(10000, '\n');
}

void TestIniFile::damagedFile()
{
    QFETCH(QByteArray, bytes);

    const QString file = path("VELM.INI");
    writeBytes(file, bytes);
    const QString before = INI_READ("MAREND", "FRQ", "10", file);
    // Whatever the bytes, a read returns at most MaxValueLength characters.
    QVERIFY(before.size() <= ini::MaxValueLength);

    // Writing into any of these files must leave one from which the new value reads back.
    INI_WRITE("MAREND", "FRQ", "12345.68", file);
    QCOMPARE(INI_READ("MAREND", "FRQ", "10", file), QStringLiteral("12345.68"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
