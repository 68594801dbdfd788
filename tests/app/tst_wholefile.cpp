// A file replaced whole: what it keeps of the file it replaces (permissions,
// a symbolic link), and that a write given up or failing changes nothing
// and leaves nothing behind. The full disk itself is in tst_fulldisk.

#include "app/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class WholeFileTest : public QObject
{
    Q_OBJECT

private slots:
    void replacesAndKeepsPermissions_data();
    void replacesAndKeepsPermissions();
    void followsSymbolicLink();
    void givenUpOrFailedChangesNothing_data();
    void givenUpOrFailedChangesNothing();

private:
    // Returns the marker "<unreadable>" when the file cannot be opened, so a failed comparison
    // shows text instead of an empty array.
    QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // A failed QVERIFY or QCOMPARE here returns from this helper only, not from the calling test.
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Hidden entries are listed too, so a temporary file left beside the target would show.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    // Shared by every row of replacesAndKeepsPermissions and by followsSymbolicLink; each row
    // names its file after its mode, so rows do not collide.
    QTemporaryDir m_dir;
};

void WholeFileTest::replacesAndKeepsPermissions_data()
{
    // For -1 the new file's expected mode is 0666 & ~umask; with umask 022 that is 0644.
    QTest::addColumn<int>("oldMode");   // -1: no file before
    QTest::newRow("new file: 0666 less the umask") << -1;
    QTest::newRow("owner only") << 0600;
    QTest::newRow("group may read") << 0640;
}

void WholeFileTest::replacesAndKeepsPermissions()
{
    QFETCH(int, oldMode);
    const QString path = m_dir.filePath(QStringLiteral("replaced-%1").arg(oldMode));
    if (oldMode >= 0) {
        write(path, "old contents, longer than the new ones\n");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
    }
    // The umask can only be read by setting it, so it is set and at once restored to the returned
    // value.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    // Written in pieces larger and smaller than the writer gathers.
    WholeFileWriter file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    // 200 KiB in one write, after a 4-byte one.
    const QByteArray big(200 * 1024, 'x');
    QCOMPARE(file.write("new\n"), qint64(4));
    QCOMPARE(file.write(big), qint64(big.size()));
    QVERIFY2(file.commit(), qPrintable(file.errorString()));

    QCOMPARE(read(path), "new\n" + big);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), oldMode >= 0 ? oldMode : int(0666 & ~mask));
    // The target's name has no dot, so an entry starting "replaced-<mode>." can only be something
    // the writer left behind.
    QVERIFY(!entries().join(u' ').contains(QStringLiteral("replaced-%1.").arg(oldMode)));
}

void WholeFileTest::followsSymbolicLink()
{
    const QString target = m_dir.filePath(QStringLiteral("target.ini"));
    const QString link = m_dir.filePath(QStringLiteral("link.ini"));
    write(target, "old\n");
    QVERIFY(QFile::link(target, link));
    QString reason;
    QVERIFY2(writeWholeFile(link, "new\n", &reason), qPrintable(reason));
    // The write goes through the link: the link stays a link and only the target gets the new
    // contents.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(read(target), QByteArray("new\n"));
}

void WholeFileTest::givenUpOrFailedChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("destroyed without commit") << "destroyed";
    QTest::newRow("closed without commit") << "closed";
    QTest::newRow("directory under a regular file") << "not a directory";
}

void WholeFileTest::givenUpOrFailedChangesNothing()
{
    QFETCH(QString, how);
    // A directory of its own, so the final listing can only hold this row's file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.ini"));
    write(path, "kept\n");
    if (how == QLatin1String("not a directory")) {
        QString reason;
        // Using the regular file kept.ini as a directory makes the write fail with the system's
        // error text.
        QVERIFY(!writeWholeFile(path + QStringLiteral("/below"), "new\n", &reason));
        QCOMPARE(reason, QStringLiteral("Not a directory"));
    } else {
        // In the "destroyed" row the writer goes out of scope after a write without a commit; the
        // file must stay as it was.
        WholeFileWriter file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("new\n"), qint64(4));
        if (how == QLatin1String("closed")) {
            file.close();
            // Once closed, the write is given up and a commit fails.
            QVERIFY(!file.commit());
        }
    }
    QCOMPARE(read(path), QByteArray("kept\n"));
    // Only kept.ini remains: nothing from the abandoned write.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kept.ini")});
}

QTEST_GUILESS_MAIN(WholeFileTest)
#include "tst_wholefile.moc"
