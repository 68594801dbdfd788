/*
 * Writes mono 16-bit FLAC through libsndfile's virtual I/O onto a file descriptor of its own, so
 * every byte the encoder writes passes through writeTo. writeTo keeps m_goodEnd, the furthest end
 * of a complete write. On the first failed write, fail records the reason and cuts the file there,
 * and close cuts it again, so a full disk leaves a file ending at its last complete write. The
 * static callbacks reach the writer through the user pointer given to sf_open_virtual.
 */
#include "audio/flacwriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audio {

FlacWriter::~FlacWriter() { close(); }

bool FlacWriter::open(const QString &path, int sampleRate, const FlacTags &tags)
{
    close();
    m_path = path;
    m_error.clear();
    m_failed = false;
    m_samples = 0;
    m_goodEnd = 0;
    // O_EXCL makes the open fail when the path already exists, so an existing file is never
    // overwritten.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    SF_VIRTUAL_IO io{&FlacWriter::fileLength, &FlacWriter::seekTo, &FlacWriter::readFrom,
                     &FlacWriter::writeTo, &FlacWriter::position};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    m_file = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (!m_file) {
        // If the failure came from writeTo, fail's reason is kept; otherwise libsndfile's last
        // error text is used. The partial file is then removed.
        m_error = m_failed ? m_error : QString::fromUtf8(sf_strerror(nullptr));
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(path);
        return false;
    }
    // The tags go into the header, which the first samples write out.
    const std::pair<int, QString> strings[] = {
        {SF_STR_TITLE, tags.title}, {SF_STR_DATE, tags.date},
        {SF_STR_COMMENT, tags.comment}, {SF_STR_SOFTWARE, tags.software}};
    for (const auto &[kind, text] : strings)
        if (!text.isEmpty())
            sf_set_string(m_file, kind, text.toUtf8().constData());
    return true;
}

bool FlacWriter::write(const qint16 *samples, qsizetype count)
{
    if (!m_file || m_failed)
        return false;
    const sf_count_t written = sf_write_short(m_file, samples, count);
    if (written > 0)
        m_samples += written;
    // A short write with no failure seen in the callback is reported as EIO.
    if (m_failed || written != count) {
        if (!m_failed)
            fail(EIO);
        return false;
    }
    return true;
}

void FlacWriter::close()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    if (m_fd >= 0) {
        // After a failure whatever the encoder tried at its end stays out:
        // the file ends with its last whole frame.
        if (m_failed && ::ftruncate(m_fd, m_goodEnd) != 0) {
            // Nothing more can be done about a file that cannot be cut.
        }
        ::close(m_fd);
        m_fd = -1;
    }
}

void FlacWriter::fail(int error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_error = QString::fromLocal8Bit(std::strerror(error));
    if (m_fd >= 0 && ::ftruncate(m_fd, m_goodEnd) != 0) {
        // Cut again at close.
    }
}

sf_count_t FlacWriter::fileLength(void *self)
{
    struct stat st {};
    return ::fstat(static_cast<FlacWriter *>(self)->m_fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t FlacWriter::seekTo(sf_count_t offset, int whence, void *self)
{
    return ::lseek(static_cast<FlacWriter *>(self)->m_fd, offset, whence);
}

sf_count_t FlacWriter::readFrom(void *data, sf_count_t count, void *self)
{
    const ssize_t got = ::read(static_cast<FlacWriter *>(self)->m_fd, data, size_t(count));
    return got < 0 ? 0 : got;
}

sf_count_t FlacWriter::writeTo(const void *data, sf_count_t count, void *self)
{
    auto *writer = static_cast<FlacWriter *>(self);
    // Once failed, nothing more is written, not even the length into the
    // header: the file stays one of unknown length, valid to its end.
    if (writer->m_failed)
        return 0;
    // If the position cannot be read, start is -1 and m_goodEnd is left where it was.
    const off_t start = ::lseek(writer->m_fd, 0, SEEK_CUR);
    const char *bytes = static_cast<const char *>(data);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(writer->m_fd, bytes + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes is taken as a full disk. The position goes back to m_goodEnd,
            // and returning 0 tells libsndfile that nothing was written.
            writer->fail(n < 0 ? errno : ENOSPC);
            ::lseek(writer->m_fd, writer->m_goodEnd, SEEK_SET);
            return 0;
        }
        done += n;
    }
    if (start >= 0)
        writer->m_goodEnd = qMax<sf_count_t>(writer->m_goodEnd, start + count);
    return count;
}

sf_count_t FlacWriter::position(void *self)
{
    return ::lseek(static_cast<FlacWriter *>(self)->m_fd, 0, SEEK_CUR);
}

} // namespace audio
