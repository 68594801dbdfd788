#include "options/frmoptions.h"

#include "app/numbers.h"
#include "app/usersettings.h"
#include "link/connectionsettings.h"
#include "link/hamlibrules.h"
#include "link/serialport.h"
#include "ui/twips.h"

#include <QAbstractButton>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <exception>
#include <optional>

namespace {

const QString AppName = QStringLiteral("MAREND");
const QString Section = QStringLiteral("Communication");
const QString ComKey = QStringLiteral("COM");
const QString SettingsKey = QStringLiteral("SETTINGS");
const QString TimeoutKey = QStringLiteral("TIMEOUT");
const QString PreselectorKey = QStringLiteral("PRESELECTOR");
const QString KindKey = QStringLiteral("RS_OR_OLE");
const QString ReceiverKey = QStringLiteral("RECEIVER");
const QString RigPathKey = QStringLiteral("RIG_PATH");
const QString BuiltInReceiverText = QStringLiteral("Built-in receiver (0)");

constexpr int OwnPort = 0;
constexpr int PortSwitcher = 1;
constexpr int NoButton = -1;

const QColor EditableBackground(0xFF, 0xFF, 0xFF);
const QColor LockedBackground(0xC0, 0xC0, 0xC0);
// The classic grey of disabled text, readable on the locked background
// (the style's own disabled text colour is nearly that background).
const QColor LockedText(0x80, 0x80, 0x80);

// The receiver box and the audio input below the original layout make the
// dialog taller.
constexpr int ReceiverBoxTop = 3510, ReceiverBoxHeight = 780;
constexpr int AudioBoxTop = ReceiverBoxTop + ReceiverBoxHeight, AudioBoxHeight = 390;
constexpr int ClientWidth = 4035, ClientHeight = AudioBoxTop + AudioBoxHeight;
const QString AudioSection = QStringLiteral("Audio");
const QString InputKey = QStringLiteral("INPUT");

// A stored value read as an integer, as the link start reads it: the whole
// text must be a number (fractions round half to even). Nothing when it is
// not one or does not fit.
std::optional<int> storedInteger(const QString &key, const QString &defaultValue)
{
    try {
        return num::toInteger(GetSetting(AppName, Section, key, defaultValue));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// One step of OK: a failure is ignored so that the next step still runs.
template <typename Step>
void ignoringFailure(Step step)
{
    try {
        step();
    } catch (const std::exception &) {
    }
}

QFont optionFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top,
              int width, int height)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(twipsRect(left, top, width, height));
    return label;
}

// The captions of the text boxes end where their boxes begin. The layout
// was made for a narrower font than Linux has; a caption that would be cut
// off grows to the left, into the free margin, so that it still ends at its
// box and reads in full.
void fitCaption(QLabel *caption)
{
    caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    const int needed = caption->fontMetrics().horizontalAdvance(caption->text());
    QRect rect = caption->geometry();
    if (needed > rect.width())
        rect.setLeft(qMax(0, rect.right() + 1 - needed));
    caption->setGeometry(rect);
}

QLineEdit *textBox(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(twipsRect(left, top, width, height));
    return box;
}

QWidget *box(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(twipsRect(left, top, width, height));
    return box;
}

QRadioButton *optionButton(QWidget *parent, const QString &name, const QString &text, int left,
                           int top, int width, int height)
{
    auto *button = new QRadioButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(twipsRect(left, top, width, height));
    button->setFont(optionFont());
    return button;
}

QPushButton *commandButton(QWidget *parent, const char *name, const QString &text, int left,
                           int top, int width, int height)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(twipsRect(left, top, width, height));
    // The dialog has no default button: Enter must not press OK, neither
    // from a text box nor with a button focused (QDialog would otherwise
    // make the first auto-default button its default when shown).
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

frmOptions::frmOptions(SerialPort &port, std::function<void()> comInit, QWidget *parent)
    : QDialog(parent), m_port(port), m_comInit(std::move(comInit))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Optionen"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(twips(ClientWidth), twips(ClientHeight));

    // Controls are created in layout order, which is also the tab order.
    // Labels, text boxes, the check box and the command buttons keep the
    // program's dialog font; the option buttons and their heading are Arial.
    m_pic_com_param = box(this, "pic_com_param", 30, 0, 2805, 1275);
    m_Label1 = label(m_pic_com_param, "Label1", QStringLiteral("COM Nummer"), 90, 150, 990, 195);
    m_COMNR = textBox(m_pic_com_param, "COMNR", 1170, 60, 1485, 345);
    m_Label2 = label(m_pic_com_param, "Label2", QStringLiteral("Parameter"), 360, 510, 720, 195);
    m_Settings = textBox(m_pic_com_param, "Settings", 1170, 450, 1485, 345);
    m_Label3 = label(m_pic_com_param, "Label3", QStringLiteral("Timeout"), 510, 900, 570, 195);
    m_TIMEOUT = textBox(m_pic_com_param, "TIMEOUT", 1170, 840, 1485, 345);
    for (QLabel *caption : {m_Label1, m_Label2, m_Label3})
        fitCaption(caption);

    m_Picture1 = box(this, "Picture1", 30, 1290, 2805, 975);
    m_Label4 = label(m_Picture1, "Label4", QStringLiteral("Verbindungsart"), 90, 30, 1395, 225);
    m_Label4->setFont(optionFont());
    m_opt_verbindungs_art[0] = optionButton(m_Picture1, QStringLiteral("opt_verbindungs_art_0"),
                                            QStringLiteral("Eigene COM-Schnittstelle"),
                                            150, 300, 2355, 315);
    m_opt_verbindungs_art[1] = optionButton(m_Picture1, QStringLiteral("opt_verbindungs_art_1"),
                                            QStringLiteral("OLE-COM Umschalter"),
                                            150, 600, 2385, 315);
    m_verbindungsArtGroup = new QButtonGroup(this);
    for (int i = 0; i < VerbindungsArtCount; ++i)
        m_verbindungsArtGroup->addButton(m_opt_verbindungs_art[i], i);

    m_Picture2 = box(this, "Picture2", 30, 2280, 2805, 1185);
    // Shown greyed out and never ticked; nothing reads or sets it.
    m_CHK_EditEnable = new QCheckBox(QStringLiteral("Editieren mit Doppelclick erlauben"),
                                     m_Picture2);
    m_CHK_EditEnable->setObjectName(QStringLiteral("CHK_EditEnable"));
    m_CHK_EditEnable->setGeometry(twipsRect(0, 0, 2805, 225));
    m_CHK_EditEnable->setEnabled(false);
    const QString preselTexts[PreselCount] = {
        QStringLiteral("Empfänger steuert Preselector A"),
        QStringLiteral("Empfänger steuert Preselector B"),
        QStringLiteral("Keine Preselector Steuerung"),
    };
    m_preselGroup = new QButtonGroup(this);
    for (int i = 0; i < PreselCount; ++i) {
        m_opt_presel[i] = optionButton(m_Picture2, QStringLiteral("opt_presel_%1").arg(i),
                                       preselTexts[i], 0, 270 + 285 * i, 2775, 285);
        m_preselGroup->addButton(m_opt_presel[i], i);
    }

    m_cmdOK = commandButton(this, "cmdOK", QStringLiteral("&OK"), 2910, 45, 1095, 375);
    m_cmdCancel = commandButton(this, "cmdCancel", QStringLiteral("&Abbrechen"), 2910, 480, 1095,
                                375);

    // The receiver: built-in first, then every model Hamlib drives, sorted;
    // typing filters the list by any part of the text.
    m_pic_receiver = box(this, "pic_receiver", 30, ReceiverBoxTop, 3975, ReceiverBoxHeight);
    m_Label5 = label(m_pic_receiver, "Label5", QStringLiteral("Empfänger"), 90, 90, 990, 195);
    m_RECEIVER = new QComboBox(m_pic_receiver);
    m_RECEIVER->setObjectName(QStringLiteral("RECEIVER"));
    m_RECEIVER->setGeometry(twipsRect(1170, 30, 2745, 345));
    m_RECEIVER->setEditable(true);
    m_RECEIVER->setInsertPolicy(QComboBox::NoInsert);
    m_RECEIVER->addItem(BuiltInReceiverText, 0);
    for (const hamlib::Model &model : hamlib::models())
        m_RECEIVER->addItem(model.text(), model.number);
    m_RECEIVER->completer()->setFilterMode(Qt::MatchContains);
    m_RECEIVER->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    m_RECEIVER->completer()->setCompletionMode(QCompleter::PopupCompletion);
    m_Label6 = label(m_pic_receiver, "Label6", QStringLiteral("Pfad"), 90, 480, 990, 195);
    m_RIG_PATH = textBox(m_pic_receiver, "RIG_PATH", 1170, 420, 2745, 345);
    m_RIG_PATH->setPlaceholderText(QStringLiteral("/dev/ttyUSB0, host:4532"));
    // The receiver's audio: "None" first, then every input by its
    // description; the id is what is stored.
    m_pic_audio = box(this, "pic_audio", 30, AudioBoxTop, 3975, AudioBoxHeight);
    m_Label7 = label(m_pic_audio, "Label7", QStringLiteral("Audio"), 90, 60, 990, 195);
    m_AUDIO_INPUT = new QComboBox(m_pic_audio);
    m_AUDIO_INPUT->setObjectName(QStringLiteral("AUDIO_INPUT"));
    m_AUDIO_INPUT->setGeometry(twipsRect(1170, 0, 2745, 345));
    m_AUDIO_INPUT->setAccessibleName(QStringLiteral("Audio input"));
    m_AUDIO_INPUT->addItem(QStringLiteral("None"), QString());
    for (QLabel *caption : {m_Label5, m_Label6, m_Label7})
        fitCaption(caption);
    connect(m_RECEIVER, &QComboBox::currentTextChanged, this, &frmOptions::updatePathEnabled);

    // A text field is announced by its caption, as a sighted operator reads it.
    const std::pair<QWidget *, QLabel *> captioned[] = {{m_COMNR, m_Label1}, {m_Settings, m_Label2},
                                                        {m_TIMEOUT, m_Label3}, {m_RECEIVER, m_Label5},
                                                        {m_RIG_PATH, m_Label6}};
    for (const auto &[field, caption] : captioned) {
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
    }
    // These two are kept with the options only; the serial link reads its
    // own from the settings file.
    m_Settings->setToolTip(QStringLiteral(
        "Kept with these options only: the receiver link takes its line settings from SETTINGS "
        "in VELM.INI (section MAREND)"));
    m_TIMEOUT->setToolTip(QStringLiteral(
        "Kept with these options only: the receiver link takes its wait for an answer from TIMEOUT "
        "in VELM.INI (section MAREND, milliseconds)"));

    // Selecting a connection kind in any way (click, arrow keys, loading)
    // runs its handler; clearing a selection does not.
    connect(m_verbindungsArtGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            opt_verbindungs_art_Click(id);
    });
    connect(m_cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
}

frmOptions::~frmOptions() = default;

void frmOptions::showModal(QWidget *parent, SerialPort &port, std::function<void()> comInit)
{
    frmOptions dialog(port, std::move(comInit), parent);
    dialog.exec();
}

void frmOptions::Form_Load()
{
    centreOnScreen();
    m_TIMEOUT->setText(GetSetting(AppName, Section, TimeoutKey, QStringLiteral("1000")));
    m_COMNR->setText(GetSetting(AppName, Section, ComKey, QStringLiteral("1")));
    m_Settings->setText(GetSetting(AppName, Section, SettingsKey, QStringLiteral("9600,n,8,1")));

    // A stored preselector mode that names no button (not a number, or
    // outside 0 to 2) selects none, so the operator sees that no mode is
    // set; OK then stores "0", preselector A, as it does for no selection.
    selectOnly(m_preselGroup,
               storedInteger(PreselectorKey, QStringLiteral("0")).value_or(NoButton));

    // The connection kind shows what the link start makes of the stored
    // value: 0 is the own port and any other number the port switcher, so
    // OK on an unchanged dialog never switches the link to another kind.
    // A value that is no number (the link start refuses it) selects no kind
    // and leaves COMNR as it is; OK then stores "0", the own port.
    switch (comm::connectionKind(comm::storedConnectionKindText())) {
    case comm::ConnectionKind::OwnPort: selectOnly(m_verbindungsArtGroup, OwnPort); break;
    case comm::ConnectionKind::PortSwitcher: selectOnly(m_verbindungsArtGroup, PortSwitcher); break;
    case comm::ConnectionKind::Unreadable: selectOnly(m_verbindungsArtGroup, NoButton); break;
    }

    // A model number Hamlib does not know stays shown as its number.
    const int model = hamlib::receiverModel(hamlib::storedReceiverText());
    const int index = m_RECEIVER->findData(model);
    if (index >= 0)
        m_RECEIVER->setCurrentIndex(index);
    else
        m_RECEIVER->setEditText(QString::number(model));
    m_RIG_PATH->setText(GetSetting(AppName, Section, RigPathKey, QString()));
    updatePathEnabled();
    loadAudioInputs();
    m_loaded = true;
}

void frmOptions::opt_verbindungs_art_Click(int index)
{
    // In switcher mode the switcher assigns the port number.
    QPalette palette = m_COMNR->palette();
    if (index == OwnPort) {
        m_COMNR->setEnabled(true);
        palette.setColor(QPalette::Base, EditableBackground);
    } else if (index == PortSwitcher) {
        m_COMNR->setEnabled(false);
        palette.setColor(QPalette::Base, LockedBackground);
        palette.setColor(QPalette::Disabled, QPalette::Text, LockedText);
    } else {
        return;
    }
    m_COMNR->setPalette(palette);
}

void frmOptions::cmdOK_Click()
{
    // The link is restarted after the values are stored, since COM_INIT
    // reads "RS_OR_OLE" and "COM" afresh, and only after the port has been
    // closed, since an open port cannot take a new port number.
    ignoringFailure([this] { SaveSetting(AppName, Section, ComKey, m_COMNR->text()); });
    ignoringFailure([this] { SaveSetting(AppName, Section, SettingsKey, m_Settings->text()); });
    ignoringFailure([this] { SaveSetting(AppName, Section, TimeoutKey, m_TIMEOUT->text()); });
    ignoringFailure([this] {
        SaveSetting(AppName, Section, PreselectorKey, selectedIndex(m_preselGroup));
    });
    ignoringFailure([this] {
        SaveSetting(AppName, Section, KindKey, selectedIndex(m_verbindungsArtGroup));
    });
    // A receiver text that names no model leaves the stored one.
    if (const std::optional<int> model = chosenReceiver())
        ignoringFailure([&] { SaveSetting(AppName, Section, ReceiverKey, QString::number(*model)); });
    ignoringFailure([this] { SaveSetting(AppName, Section, RigPathKey, m_RIG_PATH->text().trimmed()); });
    ignoringFailure([this] {
        SaveSetting(AppName, AudioSection, InputKey, m_AUDIO_INPUT->currentData().toString());
    });
    ignoringFailure([this] { accept(); });
    ignoringFailure([this] { m_port.setPortOpen(false); });
    ignoringFailure([this] {
        if (m_comInit)
            m_comInit();
    });
}

void frmOptions::loadAudioInputs()
{
    // An input stored but not there now (unplugged) stays listed by its id,
    // so that OK does not forget it.
    const QString stored = GetSetting(AppName, AudioSection, InputKey, QString()).trimmed();
    m_AUDIO_INPUT->clear();
    m_AUDIO_INPUT->addItem(QStringLiteral("None"), QString());
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        m_AUDIO_INPUT->addItem(device.description(), QString::fromUtf8(device.id()));
    if (!stored.isEmpty() && m_AUDIO_INPUT->findData(stored) < 0)
        m_AUDIO_INPUT->addItem(stored, stored);
    m_AUDIO_INPUT->setCurrentIndex(qMax(0, m_AUDIO_INPUT->findData(stored)));
}

std::optional<int> frmOptions::chosenReceiver() const
{
    const QString text = m_RECEIVER->currentText().trimmed();
    int index = m_RECEIVER->findText(text, Qt::MatchFixedString);
    if (index < 0) {
        // A number typed alone, or the "(number)" at the end of a text.
        static const QRegularExpression number(QStringLiteral("^(?:.*\\()?\\s*([0-9]+)\\s*\\)?$"));
        const QRegularExpressionMatch match = number.match(text);
        if (match.hasMatch())
            index = m_RECEIVER->findData(match.captured(1).toInt());
    }
    if (index < 0)
        return std::nullopt;
    return m_RECEIVER->itemData(index).toInt();
}

void frmOptions::updatePathEnabled()
{
    const bool builtIn = chosenReceiver() == std::optional<int>(0);
    m_RIG_PATH->setEnabled(!builtIn);
    m_Label6->setEnabled(!builtIn);
}

void frmOptions::cmdCancel_Click()
{
    reject();
}

void frmOptions::done(int result)
{
    m_loaded = false;
    QDialog::done(result);
}

void frmOptions::showEvent(QShowEvent *event)
{
    if (!event->spontaneous() && !m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

void frmOptions::keyPressEvent(QKeyEvent *event)
{
    // Esc presses the cancel button, so it takes the same way as a click.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmOptions::centreOnScreen()
{
    // Centred by the outer size. Before the window is first mapped the
    // window manager has not told its frame yet; the main window's frame,
    // drawn by the same window manager, stands in for it then (as QDialog
    // itself estimates it when it centres over a parent).
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && parentWidget()) {
        const QWidget *top = parentWidget()->window();
        const QRect outer = top->frameGeometry();
        const QRect inner = top->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect area = target->geometry();
    const QSize outer = size().grownBy(frame);
    // move() places the frame's corner.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void frmOptions::selectOnly(QButtonGroup *group, int index)
{
    // An exclusive group cannot uncheck its last checked button; every
    // showing starts with none checked, so that selecting one always counts
    // as a change and runs its handler.
    group->setExclusive(false);
    for (QAbstractButton *button : group->buttons())
        button->setChecked(false);
    if (QAbstractButton *button = group->button(index))
        button->setChecked(true);
    group->setExclusive(true);
}

QString frmOptions::selectedIndex(const QButtonGroup *group)
{
    const int id = group->checkedId();
    return QString::number(id < 0 ? 0 : id);
}
