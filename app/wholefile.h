#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Replaces a file whole or not at all. The contents go to a new temporary
// file beside it ("<name>.XXXXXX"); every write is checked, the temporary
// file is synced to the disk (fdatasync) and closed, checking each step, and
// only then renamed over the file. On any failure (disk full, no
// permission, an I/O error) the file stays exactly as it was, the temporary
// file is removed and errorString() gives the reason ("No space left on
// device"). A symbolic link is followed: its target is replaced. The new
// file keeps the permissions of the one it replaces; a new file gets 0666
// less the umask.
//
// QSaveFile is not used: it renames its temporary file into place even when
// the last flush of its write buffer failed, which empties the file on a
// full disk, and it ignores a failed fsync.
class WholeFileWriter : public QIODevice
{
public:
    explicit WholeFileWriter(const QString &path, QObject *parent = nullptr);
    ~WholeFileWriter() override;   // an uncommitted write is discarded

    // Creates the temporary file; only WriteOnly is supported.
    bool open(OpenMode mode) override;
    // Writes out, syncs, closes and renames. False, with errorString() set
    // and the file unchanged, when any step failed (also any earlier write).
    bool commit();
    // Discards what was written; the file stays as it was.
    void close() override;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    bool writeOut();
    bool fail(int error);
    void discard();

    QString m_path;
    QString m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    QByteArray m_buffer;
};

// The whole of contents as the file's new contents (see WholeFileWriter).
// False with *reason set when the file could not be replaced; it is then
// unchanged.
bool writeWholeFile(const QString &path, const QByteArray &contents, QString *reason);
