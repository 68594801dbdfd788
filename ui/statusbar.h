#pragma once

#include "ui/picture.h"

#include <QVector>
#include <QWidget>

class QLabel;
class QTimer;

// A status bar with numbered panels (from 1). A panel shows text, the current
// time or date (kept up to date by the bar itself), or a picture. Each panel
// is a real label, so its text or its picture's description reaches
// assistive tools. A click on a panel emits panelClick(index).
class StatusBar : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Text, Time, Date, Picture };

    explicit StatusBar(QWidget *parent = nullptr);

    // Appends a panel of the given kind and width in pixels (0: stretch).
    // Its index is the next number; it is shown after the panel numbered
    // shownAfter (0: at the end), so that the panels right of it keep their places.
    int addPanel(Kind kind, int width, int shownAfter = 0);
    int panelCount() const { return m_panels.size(); }

    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);

    // A panel's tooltip, also its accessible description (empty: none).
    QString panelToolTip(int index) const;
    void setPanelToolTip(int index, const QString &text);

    PicturePtr panelPicture(int index) const;
    void setPanelPicture(int index, PicturePtr picture);

signals:
    void panelClick(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Panel {
        Kind kind;
        QLabel *label;
        PicturePtr picture;
    };
    void refreshClock();

    QVector<Panel> m_panels;
    QTimer *m_clock;
};
