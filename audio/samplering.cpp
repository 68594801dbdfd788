/*
 * Holds a fixed-size ring of 16-bit samples. push writes at m_next and wraps around, m_size counts
 * the held samples up to the capacity, and contents reads back the m_size samples that end just
 * before m_next.
 */
#include "audio/samplering.h"

namespace audio {

void SampleRing::setCapacity(qsizetype capacity)
{
    m_buffer.assign(std::size_t(qMax<qsizetype>(0, capacity)), 0);
    clear();
}

void SampleRing::push(const qint16 *samples, qsizetype count)
{
    const qsizetype capacity = qsizetype(m_buffer.size());
    if (capacity == 0)
        return;
    // Only the last capacity samples of a long push can survive, so the earlier ones are skipped.
    if (count >= capacity) {
        samples += count - capacity;
        count = capacity;
    }
    for (qsizetype i = 0; i < count; ++i) {
        m_buffer[std::size_t(m_next)] = samples[i];
        m_next = (m_next + 1) % capacity;
    }
    m_size = qMin(capacity, m_size + count);
}

std::vector<qint16> SampleRing::contents() const
{
    const qsizetype capacity = qsizetype(m_buffer.size());
    std::vector<qint16> out;
    out.reserve(std::size_t(m_size));
    for (qsizetype i = 0; i < m_size; ++i)
        out.push_back(m_buffer[std::size_t((m_next - m_size + i + capacity) % capacity)]);
    return out;
}

} // namespace audio
