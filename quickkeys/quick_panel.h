#pragma once

#include <QDialog>
#include <QString>

class Dialogs;
class QPushButton;
struct VelmCode;

// The quick key panel: 63 preset keys, each free or holding one station
// (record number and name), kept in the "QUICK KEY" section of VELM.INI.
//
// A key's whole state is in its button: the caption (first 25 characters of
// the name; an empty caption is the one and only meaning of "free"), the
// tooltip (the full name, which is what gets saved) and the dynamic property
// "tag" (the record number as text: "1234", "0" never set, "=0" cleared).
//
// Lifecycle: the caller constructs the panel, calls set_modus and shows it
// modally (showModal() does all three). Every showing loads the keys anew:
// Form_Load runs from the first showEvent of a showing, before the window is
// mapped, so set_modus may come before or after construction but must come
// before exec(). Every way of ending a showing (a handler closing the panel,
// the close box, Esc, done()/accept()/reject(), destroying a shown panel)
// runs Form_Unload exactly once, which saves all 63 keys. Hiding the panel
// with hide() bypasses that; close it through done() or close().
//
// Modes: "choice" (from the main window: a click recalls a key into
// VelmCode::QUICK_CHOICE_NR, a right press stores or clears) and "setting"
// (from the search window: a click stores the offered record, a right press
// clears). Any other mode leaves the panel inert.
class QUICK_PANEL : public QDialog
{
    Q_OBJECT
public:
    static constexpr int KeyCount = 63;
    static constexpr int CaptionLength = 25;

    QUICK_PANEL(VelmCode &values, Dialogs &dialogs, QWidget *parent = nullptr);
    ~QUICK_PANEL() override;

    // Constructs the panel over parent, sets its mode and offered station and
    // runs it modally until it closes.
    static void showModal(VelmCode &values, Dialogs &dialogs, QWidget *parent,
                          const QString &jaki, qint32 number, const QString &name);

    void set_modus(const QString &jaki, qint32 number, const QString &name);
    void QUICK_KEY_READ();
    void QUICK_KEY_SAVE();

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void QUICKTAST_Click(int index);
    void QUICKTAST_MouseDown(int index, Qt::MouseButton button);

    QPushButton *QUICKTAST(int index) const { return m_QUICKTAST[index]; }
    QWidget *Picture_quick() const { return m_Picture_quick; }
    QString modus() const { return m_modus; }
    QString st_number() const { return m_stNumber; }
    QString st_name() const { return m_stName; }
    bool isLoaded() const { return m_loaded; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isFree(int index) const;
    void storeOfferedStation(int index);
    void clearKey(int index);
    void setKey(int index, const QString &name, const QString &tag);
    QString tag(int index) const;

    VelmCode &m_values;
    Dialogs &m_dialogs;
    QString m_modus;
    QString m_stNumber;
    QString m_stName;
    bool m_loaded = false;

    QWidget *m_Picture_quick = nullptr;
    QPushButton *m_QUICKTAST[KeyCount] = {};
};

// The main window's "Quick key" button, without the window: offers the
// current station (the STATION label's tag and caption) in "choice" mode,
// runs the panel modally and returns VelmCode::QUICK_CHOICE_NR. The caller
// recalls the station only when the result is > 0:
//     const qint32 nr = chooseQuickKey(values, dialogs, this, stationTag, stationName);
//     if (nr > 0)
//         set_station(QString::number(nr));
qint32 chooseQuickKey(VelmCode &values, Dialogs &dialogs, QWidget *parent,
                      const QString &stationTag, const QString &stationName);
