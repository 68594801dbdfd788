#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The audio level: the RMS of 16-bit samples relative to full scale, in
// dB (dBFS), as audio tools measure it (a full-scale sine reads -3.01
// dBFS). Digital silence reads SilenceDbfs rather than minus infinity.
namespace audio {

constexpr double SilenceDbfs = -100.0;

double rmsDbfs(const qint16 *samples, qsizetype count);
// "-23.4 dBFS".
QString levelText(double dbfs);

// Cuts a stream of samples into windows of a tenth of a second and
// measures each: ten levels a second, each over the last 100 ms.
class LevelMeter
{
public:
    explicit LevelMeter(int sampleRate);

    // Calls onLevel for every window the samples complete.
    void add(const qint16 *samples, qsizetype count, const std::function<void(double)> &onLevel);
    void reset();
    int windowSamples() const { return m_window; }

private:
    int m_window;
    qsizetype m_count = 0;
    double m_sumOfSquares = 0;
};

} // namespace audio
