#pragma once

#include <QtGlobal>

#include <vector>

// The last seconds of audio, so that a recording can start before the
// moment it was asked for.
namespace audio {

class SampleRing
{
public:
    explicit SampleRing(qsizetype capacity = 0) { setCapacity(capacity); }

    void setCapacity(qsizetype capacity);
    void push(const qint16 *samples, qsizetype count);
    // What is held, the oldest first.
    std::vector<qint16> contents() const;
    qsizetype size() const { return m_size; }
    void clear() { m_size = 0; m_next = 0; }

private:
    std::vector<qint16> m_buffer;
    qsizetype m_next = 0;
    qsizetype m_size = 0;
};

} // namespace audio
