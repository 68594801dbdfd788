#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SerialPort;

// The options dialog: the connection kind, port number, line parameters,
// timeout and preselector mode, kept as text in the per-user store
// (application "MAREND", section "Communication", keys "COM", "SETTINGS",
// "TIMEOUT", "PRESELECTOR", "RS_OR_OLE"). It is the only writer of them.
// Below them, where the dialog grows, the receiver: the built-in one or a
// model that Hamlib drives ("RECEIVER", the model's number, 0 built-in),
// and its device path or host:port ("RIG_PATH").
//
// The dialog reaches the receiver link only through what the constructor
// gets: the main window's serial port and a call of the window's COM_INIT.
// OK writes the five values (exactly as typed, no validation), closes the
// dialog, closes the port and runs COM_INIT, in that order; every step runs
// even when an earlier one failed. Cancel, Esc and the close box close it
// without writing anything and leave the link alone.
//
// Lifecycle: every showing loads the values anew (Form_Load runs from the
// first showEvent of a showing, before the window is mapped); every way of
// closing ends the showing. showModal() is the whole life in one call.
class frmOptions : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PreselCount = 3;
    static constexpr int VerbindungsArtCount = 2;

    frmOptions(SerialPort &port, std::function<void()> comInit, QWidget *parent = nullptr);
    ~frmOptions() override;

    // Constructs the dialog over parent and runs it modally until it closes.
    // Nothing is handed back: OK has already restarted the link by then.
    static void showModal(QWidget *parent, SerialPort &port, std::function<void()> comInit);

    void Form_Load();
    void opt_verbindungs_art_Click(int index);
    void cmdOK_Click();
    void cmdCancel_Click();

    QLineEdit *COMNR() const { return m_COMNR; }
    QLineEdit *Settings() const { return m_Settings; }
    QLineEdit *TIMEOUT() const { return m_TIMEOUT; }
    QRadioButton *opt_presel(int index) const { return m_opt_presel[index]; }
    QRadioButton *opt_verbindungs_art(int index) const { return m_opt_verbindungs_art[index]; }
    QCheckBox *CHK_EditEnable() const { return m_CHK_EditEnable; }
    QComboBox *RECEIVER() const { return m_RECEIVER; }
    QComboBox *AUDIO_INPUT() const { return m_AUDIO_INPUT; }
    QLineEdit *RIG_PATH() const { return m_RIG_PATH; }
    // The model number the receiver choice stands on (0: built-in);
    // nothing when its text names no model.
    std::optional<int> chosenReceiver() const;
    QPushButton *cmdOK() const { return m_cmdOK; }
    QPushButton *cmdCancel() const { return m_cmdCancel; }
    bool isLoaded() const { return m_loaded; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void centreOnScreen();
    // The path means something only to a Hamlib receiver: greyed with the
    // built-in one.
    void updatePathEnabled();
    void loadAudioInputs();
    static void selectOnly(QButtonGroup *group, int index);
    static QString selectedIndex(const QButtonGroup *group);

    SerialPort &m_port;
    std::function<void()> m_comInit;
    bool m_loaded = false;

    QWidget *m_pic_audio = nullptr;
    QLabel *m_Label7 = nullptr;
    QComboBox *m_AUDIO_INPUT = nullptr;

    QWidget *m_pic_com_param = nullptr;
    QLabel *m_Label1 = nullptr;
    QLineEdit *m_COMNR = nullptr;
    QLabel *m_Label2 = nullptr;
    QLineEdit *m_Settings = nullptr;
    QLabel *m_Label3 = nullptr;
    QLineEdit *m_TIMEOUT = nullptr;

    QWidget *m_Picture1 = nullptr;
    QLabel *m_Label4 = nullptr;
    QRadioButton *m_opt_verbindungs_art[VerbindungsArtCount] = {};
    QButtonGroup *m_verbindungsArtGroup = nullptr;

    QWidget *m_Picture2 = nullptr;
    QCheckBox *m_CHK_EditEnable = nullptr;
    QRadioButton *m_opt_presel[PreselCount] = {};
    QButtonGroup *m_preselGroup = nullptr;

    QWidget *m_pic_receiver = nullptr;
    QLabel *m_Label5 = nullptr;
    QComboBox *m_RECEIVER = nullptr;
    QLabel *m_Label6 = nullptr;
    QLineEdit *m_RIG_PATH = nullptr;

    QPushButton *m_cmdOK = nullptr;
    QPushButton *m_cmdCancel = nullptr;
};
