// The main window and the receiver behind it: following a receiver that
// reports its frequency and level, the controls only some receivers have,
// and the signal stop's settings.

#include "app/marend_frm.h"

#include "app/audiohooks.h"
#include "app/inifile.h"
#include "app/numbers.h"
#include "app/velmcode.h"
#include "app/windowsettings.h"
#include "link/hamlibrules.h"
#include "link/receiverfollower.h"
#include "tuning/scanloop.h"
#include "ui/statusbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

using windowsettings::checkValue;
using windowsettings::Section;
using windowsettings::setCheckValue;

void MAREND_FRM::takeFollowedFrequency(qint64 hz)
{
    const OriginScope scope(*this, ChangeOrigin::Receiver);
    m_follower->take(hz);
}

void MAREND_FRM::showSignalLevel(std::optional<int> dbOverS9)
{
    m_lastLevel = dbOverS9;
    m_StatusBar1->setPanelText(6, dbOverS9 ? hamlib::sUnitsText(*dbOverS9) : QString());
}

QString MAREND_FRM::signalLevelText() const { return m_StatusBar1->panelText(6); }

// RESET is greyed where the receiver has none; the signal stop where it
// reports no level.
void MAREND_FRM::refreshReceiverControls()
{
    Receiver &current = receiver();
    if (!m_scan->isRunning())
        m_MANUAL_BUTTON->setEnabled(current.canReset());
    m_CHK_SIGNAL_STOP->setEnabled(current.reportsLevel() || (m_audio && m_audio->monitor().enabled()));
    m_SCAN_SIGNAL_LEVEL->setEnabled(current.reportsLevel());
}

void MAREND_FRM::loadSignalStop()
{
    const QString &ini = m_values.INI_FILE;
    setCheckValue(m_CHK_SIGNAL_STOP, num::val(INI_READ(Section, QStringLiteral("SCAN_SIGNAL_STOP"), QStringLiteral("0"), ini)));
    const QString level = INI_READ(Section, QStringLiteral("SCAN_SIGNAL_LEVEL"), QStringLiteral("S9"), ini);
    const std::optional<int> db = hamlib::dbOverS9(level);
    const int index = m_SCAN_SIGNAL_LEVEL->findText(db ? hamlib::sUnitsText(*db) : QStringLiteral("S9"));
    m_SCAN_SIGNAL_LEVEL->setCurrentIndex(index >= 0 ? index : m_SCAN_SIGNAL_LEVEL->findText(QStringLiteral("S9")));
}

void MAREND_FRM::saveSignalStop()
{
    const QString &ini = m_values.INI_FILE;
    INI_WRITE(Section, QStringLiteral("SCAN_SIGNAL_STOP"), QString::number(checkValue(m_CHK_SIGNAL_STOP)), ini);
    INI_WRITE(Section, QStringLiteral("SCAN_SIGNAL_LEVEL"), m_SCAN_SIGNAL_LEVEL->currentText(), ini);
}

// The signal stop a range scan from the window reads at the end of each
// dwell: "Signal stop" ticked and a receiver that reports its level, or
// the audio deciding (app/audiohooks.h).
std::optional<tuning::SignalStopSettings> MAREND_FRM::signalStopSettings() const
{
    const Receiver &current = m_receivers.current();
    if (!current.reportsLevel() && !m_audio->decidesSignalStop())
        return std::nullopt;
    bool on = m_CHK_SIGNAL_STOP->checkState() == Qt::Checked;
    QString level = m_SCAN_SIGNAL_LEVEL->currentText();
    if (m_pageScan) {
        on = m_pageScan->signalStop;
        level = m_pageScan->signalLevel;
    }
    if (!on)
        return std::nullopt;
    return tuning::SignalStopSettings::fromTexts(
        QStringLiteral("1"), level,
        INI_READ(Section, QStringLiteral("SCAN_SIGNAL_RESUME"), QStringLiteral("3"), m_values.INI_FILE));
}
