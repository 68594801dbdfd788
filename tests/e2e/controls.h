#pragma once

#include <QFile>
#include <QPoint>
#include <QString>

// What the end-to-end tests share: the window-relative centres of the
// controls they click, in pixels (15 twips to a pixel), and reading a file
// the program or the simulator writes.
namespace e2e {

const QPoint FrqDispCentre(98, 38);
const QPoint ExitCentre(353, 16);
// The status bar lies below the line of what is on the air.
const QPoint TrafficLightsPanel(391, 309);
const QPoint KnobCentre(72, 136);
const QPoint StartScan(370, 168);
const QPoint StopScan(370, 191);
const QPoint PauseScan(376, 145);
const QPoint SaveAsButton(353, 80);
const QPoint QuickKeyButton(254, 80);
const QPoint FirstQuickKey(37, 13);
const QPoint OptionsButton(374, 226);
const QPoint DatabaseButton(254, 48);
const QPoint SearchName(457, 224);
const QPoint SearchButton(521, 148);
const QPoint TuneToStation(391, 19);
const QPoint ScanList(485, 97);
const QPoint OptionsComNumber(129, 15);
const QPoint OptionsOk(230, 15);

inline QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace e2e
