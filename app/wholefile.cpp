#include "app/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written out in pieces of this size; smaller writes are gathered first.
constexpr qsizetype ChunkSize = 64 * 1024;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a path finally names: symbolic links followed (at most 40, as
// the kernel does), even when the target does not exist yet.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// "<name>.XXXXXX", the six characters random letters and digits.
QString temporaryNameFor(const QString &target)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + u'.';
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(Alphabet[QRandomGenerator::global()->bounded(int(sizeof Alphabet - 1))]);
    return name;
}

} // namespace

WholeFileWriter::WholeFileWriter(const QString &path, QObject *parent)
    : QIODevice(parent), m_path(path)
{
}

WholeFileWriter::~WholeFileWriter()
{
    discard();
}

bool WholeFileWriter::open(OpenMode mode)
{
    if (isOpen() || (mode & ~OpenMode(Unbuffered)) != WriteOnly) {
        setErrorString(QStringLiteral("can only be opened once, for writing"));
        return false;
    }
    m_failed = false;
    m_buffer.clear();
    const QString target = finalTarget(m_path);
    const QByteArray targetName = QFile::encodeName(target);

    // The new file takes the old one's permissions; a new file gets the
    // usual 0666 less the umask, which the kernel applies at creation.
    struct stat old {};
    const bool existed = ::stat(targetName.constData(), &old) == 0;
    if (existed && ::access(targetName.constData(), W_OK) != 0)
        return fail(errno);
    const mode_t creationMode = existed ? (S_IRUSR | S_IWUSR) : 0666;

    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QString candidate = temporaryNameFor(target);
        m_fd = ::open(QFile::encodeName(candidate).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode);
        if (m_fd >= 0)
            m_temporary = candidate;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (m_fd < 0)
        return fail(EEXIST);
    if (existed && ::fchmod(m_fd, old.st_mode & 07777) != 0)
        return fail(errno);
    m_path = target;
    QIODevice::open(WriteOnly | Unbuffered);
    return true;
}

qint64 WholeFileWriter::writeData(const char *data, qint64 length)
{
    if (m_failed || m_fd < 0)
        return -1;
    m_buffer.append(data, qsizetype(length));
    if (m_buffer.size() >= ChunkSize && !writeOut())
        return -1;
    return length;
}

bool WholeFileWriter::writeOut()
{
    const char *data = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += n;
        left -= n;
    }
    m_buffer.clear();
    return true;
}

bool WholeFileWriter::commit()
{
    if (!isOpen() || m_fd < 0 || m_failed) {
        discard();
        return false;
    }
    if (!writeOut())
        return false;
    // fdatasync: the contents and the size on the disk before the rename
    // (the rest of the inode's times can wait).
    if (::fdatasync(m_fd) != 0)
        return fail(errno);
    // A failed close can report a write error a networked file system only
    // learnt of now. EINTR leaves the descriptor closed on Linux.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(errno);
    m_temporary.clear();
    // The directory is not synced as well: that would double the cost of
    // every settings write (the quick key panel writes 126 keys at once),
    // and after a crash the directory holds the old file or the new one,
    // each of them whole.
    QIODevice::close();
    return true;
}

void WholeFileWriter::close()
{
    discard();
}

bool WholeFileWriter::fail(int error)
{
    m_failed = true;
    discard();
    setErrorString(errorText(error));
    return false;
}

void WholeFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
    m_buffer.clear();
    if (isOpen())
        QIODevice::close();
}

bool writeWholeFile(const QString &path, const QByteArray &contents, QString *reason)
{
    WholeFileWriter file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}
