#pragma once

#include <QString>
#include <QtGlobal>

#include <sndfile.h>

// One FLAC file, mono, 16 bit, written as the samples come: every frame the
// encoder finishes goes to the file at once, so a killed program leaves a
// valid file up to its last frame. A write that fails (a full disk) ends the
// file there: it is cut back to its last whole frame and written no more,
// and it stays a valid file of unknown length.
namespace audio {

struct FlacTags
{
    QString title;
    QString date;
    QString comment;
    QString software;
};

class FlacWriter
{
public:
    FlacWriter() = default;
    ~FlacWriter();
    FlacWriter(const FlacWriter &) = delete;
    FlacWriter &operator=(const FlacWriter &) = delete;

    // Creates the file (never over an existing one). False with the reason
    // in errorText().
    bool open(const QString &path, int sampleRate, const FlacTags &tags);
    // False once the file could not take the samples; the file is then
    // complete up to that point and ends there.
    bool write(const qint16 *samples, qsizetype count);
    void close();

    bool isOpen() const { return m_file != nullptr; }
    bool failed() const { return m_failed; }
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }
    qint64 samplesWritten() const { return m_samples; }

private:
    static sf_count_t fileLength(void *self);
    static sf_count_t seekTo(sf_count_t offset, int whence, void *self);
    static sf_count_t readFrom(void *data, sf_count_t count, void *self);
    static sf_count_t writeTo(const void *data, sf_count_t count, void *self);
    static sf_count_t position(void *self);
    void fail(int error);

    int m_fd = -1;
    SNDFILE *m_file = nullptr;
    QString m_path;
    QString m_error;
    bool m_failed = false;
    qint64 m_samples = 0;
    sf_count_t m_goodEnd = 0;   // the end of the last write that went through whole
};

} // namespace audio
