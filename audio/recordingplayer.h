#pragma once

#include <QObject>
#include <QString>
#include <QThread>

// Plays a recording's file (FLAC, or any file libsndfile reads) on the
// default audio output, on a thread of its own: the window never waits on
// the sound card, and a missing output is reported, not waited for. One file
// at a time; every call returns at once and the results come as signals on
// the caller's thread.
namespace audio {

class PlayerWorker;

class RecordingPlayer : public QObject
{
    Q_OBJECT
public:
    explicit RecordingPlayer(QObject *parent = nullptr);
    ~RecordingPlayer() override;

    // Plays the file from its beginning, ending what plays first.
    void play(const QString &path);
    void stop();
    // From play() until finished().
    bool isPlaying() const { return m_playing; }
    QString playingPath() const { return m_path; }

signals:
    void started(const QString &path);
    // error is empty when the file played to its end or was stopped.
    void finished(const QString &path, const QString &error);

private:
    QThread m_thread;
    PlayerWorker *m_worker = nullptr;
    bool m_playing = false;
    QString m_path;
    quint64 m_serial = 0;   // the play() the worker's signals answer
};

} // namespace audio
