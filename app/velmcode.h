#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// Program-wide values shared by the windows. One instance lives for the whole
// run (created by main and handed to each window); nothing here is global.
struct VelmCode
{
    QString INI_FILE;              // full path of VELM.INI, set by the main window's load
    QString MDB_FILE;              // full path of VELM.MDB, set likewise
    float COM_TIMEOUT = 0.0f;      // acknowledgement wait in seconds, set by COM_INIT
    qint32 QUICK_CHOICE_NR = 0;    // station chosen on the quick key panel
    QPointer<QObject> CALLING_FORM; // window that opened the station search window
};

// The program directory: the directory of the executable, unless a test
// pointed it elsewhere with setProgramDirectory().
QString programDirectory();
void setProgramDirectory(const QString &dir);

// dir, "/" appended unless it already ends in "/", then fileName.
QString programFilePath(const QString &dir, const QString &fileName);

// Waits the given seconds while processing window events, on a monotonic
// clock, without spinning: an event loop with a precise timer. Zero or a
// negative time returns at once, and so does a wait while the application
// is quitting (no event loop can run then).
void WAIT_TIME(float seconds);
