/*
 * Turns 16-bit samples into RMS levels in dBFS, either over one buffer or for each 100 ms window
 * of a running stream, with every result held at or above SilenceDbfs.
 */
#include "audio/audiolevel.h"

#include <cmath>

namespace audio {

namespace {

constexpr double FullScale = 32768.0;

double dbfsOfMeanSquare(double meanSquare)
{
    if (meanSquare <= 0)
        return SilenceDbfs;
    // Full scale squared is the reference: a constant -32768 gives 0 dB, a constant 16384 gives
    // about -6.02 dB, and anything under -100 dB is held at -100.
    return qMax(SilenceDbfs, 10.0 * std::log10(meanSquare / (FullScale * FullScale)));
}

} // namespace

double rmsDbfs(const qint16 *samples, qsizetype count)
{
    if (count <= 0)
        return SilenceDbfs;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return dbfsOfMeanSquare(sum / double(count));
}

QString levelText(double dbfs)
{
    return QStringLiteral("%1 dBFS").arg(dbfs, 0, 'f', 1);
}

// At 48000 Hz a window is 4800 samples; rates below 10 are clamped to a one-sample window.
LevelMeter::LevelMeter(int sampleRate) : m_window(qMax(1, sampleRate / 10)) {}

void LevelMeter::add(const qint16 *samples, qsizetype count, const std::function<void(double)> &onLevel)
{
    for (qsizetype i = 0; i < count; ++i) {
        m_sumOfSquares += double(samples[i]) * samples[i];
        if (++m_count == m_window) {
            onLevel(dbfsOfMeanSquare(m_sumOfSquares / double(m_window)));
            reset();
        }
    }
}

void LevelMeter::reset()
{
    m_count = 0;
    m_sumOfSquares = 0;
}

} // namespace audio
