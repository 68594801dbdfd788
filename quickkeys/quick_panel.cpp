#include "quickkeys/quick_panel.h"

#include "app/inifile.h"
#include "app/velmcode.h"
#include "quickkeys/quickkeynumber.h"
#include "ui/dialogs.h"
#include "ui/looks.h"
#include "ui/twips.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <iterator>

namespace {

const QString Section = QStringLiteral("QUICK KEY");
const QString NameEntry = QStringLiteral("QUICK_TXT");
const QString NumberEntry = QStringLiteral("QUICK_NR");
const QString NeverSetTag = QStringLiteral("0");
const QString ClearedTag = QStringLiteral("=0");
const char TagProperty[] = "tag";

const QString ChoiceMode = QStringLiteral("choice");
const QString SettingMode = QStringLiteral("setting");

const QString DefaultCaption = QStringLiteral("QUICK KEY");
const QString SettingCaption = QStringLiteral("QUICK KEY      Rechte Maustaste = löschen");
const QString ChoiceCaption =
        QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern");

const QString OverwriteQuestion = QStringLiteral("Überschreiben ?");
// Character 13 separates the lines, as the message was always written; the
// message box breaks lines there.
const QString OverwriteOrClearQuestion = QStringLiteral("Überschreiben ?") + u'\r'
        + QStringLiteral("Ja - Überschreiben ") + u'\r'
        + QStringLiteral("Nein - löscht diesen 'quick key' ");
const QString NoNameMessage =
        QStringLiteral("Station hat keinen Namen, sie soll zuerst gespeichert werden.");
const QString ClearQuestion = QStringLiteral("Löschen aus der Liste (quick key)?");

// Window and key layout in twips.
constexpr int ClientLeft = 1395, ClientTop = 3075, ClientWidth = 7860, ClientHeight = 3600;
constexpr int PictureWidth = 7845, PictureHeight = 3585;
constexpr int KeyColumns = 7;
constexpr int KeyPitchX = 1110, KeyPitchY = 390, KeyWidth = 1125, KeyHeight = 405;

// The first n characters of text. A character outside the Basic
// Multilingual Plane counts as one and is never cut in half, since names
// come from the database, which holds any Unicode text.
QString firstCharacters(const QString &text, int n)
{
    int units = 0;
    for (int taken = 0; taken < n && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
                && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

} // namespace

QUICK_PANEL::QUICK_PANEL(VelmCode &values, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_values(values), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("QUICK_PANEL"));
    setWindowFlags(Qt::Tool);
    setWindowTitle(DefaultCaption);
    setFixedSize(twips(ClientWidth), twips(ClientHeight));
    // setGeometry places the client area, and marks the position as
    // excluding the frame, so on X11 the window manager keeps the client
    // area's corner where it is put (move() would place the frame there).
    // A position given this way also stops QDialog from centring the panel
    // over its parent when it is shown.
    setGeometry(twipsRect(ClientLeft, ClientTop, ClientWidth, ClientHeight));

    m_Picture_quick = new QWidget(this);
    m_Picture_quick->setObjectName(QStringLiteral("Picture_quick"));
    m_Picture_quick->setGeometry(twipsRect(0, 0, PictureWidth, PictureHeight));

    // Created in index order, which is also the tab order. The keys inherit
    // the program's dialog font.
    for (int i = 0; i < KeyCount; ++i) {
        // A name too long for its key is cut at its end ("Rádio Clube do…");
        // the tooltip shows it whole.
        auto *key = new ElidingButton(m_Picture_quick);
        key->setObjectName(QStringLiteral("QUICKTAST_%1").arg(i));
        key->setGeometry(twipsRect(KeyPitchX * (i % KeyColumns), KeyPitchY * (i / KeyColumns),
                                   KeyWidth, KeyHeight));
        key->setAutoDefault(false);
        key->setProperty(TagProperty, NeverSetTag);
        key->installEventFilter(this);
        connect(key, &QPushButton::clicked, this, [this, i] { QUICKTAST_Click(i); });
        m_QUICKTAST[i] = key;
    }
}

QUICK_PANEL::~QUICK_PANEL()
{
    if (m_loaded)
        Form_Unload();
}

void QUICK_PANEL::showModal(VelmCode &values, Dialogs &dialogs, QWidget *parent,
                            const QString &jaki, qint32 number, const QString &name)
{
    QUICK_PANEL panel(values, dialogs, parent);
    panel.set_modus(jaki, number, name);
    panel.exec();
}

void QUICK_PANEL::set_modus(const QString &jaki, qint32 number, const QString &name)
{
    m_modus = jaki;
    m_stNumber = QString::number(number);
    m_stName = name;
}

void QUICK_PANEL::QUICK_KEY_READ()
{
    for (int i = 0; i < KeyCount; ++i) {
        const QString suffix = QString::number(i);
        const QString name = INI_READ(Section, NameEntry + suffix, QString(), m_values.INI_FILE);
        setKey(i, name, INI_READ(Section, NumberEntry + suffix, NeverSetTag, m_values.INI_FILE));
    }
}

void QUICK_PANEL::QUICK_KEY_SAVE()
{
    for (int i = 0; i < KeyCount; ++i) {
        const QString suffix = QString::number(i);
        INI_WRITE(Section, NameEntry + suffix, m_QUICKTAST[i]->toolTip(), m_values.INI_FILE);
        INI_WRITE(Section, NumberEntry + suffix, tag(i), m_values.INI_FILE);
    }
}

void QUICK_PANEL::Form_Load()
{
    QUICK_KEY_READ();
    m_values.QUICK_CHOICE_NR = 0;
    m_loaded = true;
}

void QUICK_PANEL::Form_Activate()
{
    if (m_modus == SettingMode)
        setWindowTitle(SettingCaption);
    else if (m_modus == ChoiceMode)
        setWindowTitle(ChoiceCaption);
}

void QUICK_PANEL::Form_Unload()
{
    m_loaded = false;
    QUICK_KEY_SAVE();
}

void QUICK_PANEL::QUICKTAST_Click(int index)
{
    if (m_modus == ChoiceMode) {
        if (isFree(index))
            return;
        m_values.QUICK_CHOICE_NR = quickKeyNumber(tag(index));
        accept();
    } else if (m_modus == SettingMode) {
        if (!isFree(index)
            && m_dialogs.msgBox(this, OverwriteQuestion, Dialogs::YesNo) != Dialogs::Yes)
            return;
        storeOfferedStation(index);
        accept();
    }
}

void QUICK_PANEL::QUICKTAST_MouseDown(int index, Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    if (m_modus == ChoiceMode) {
        if (isFree(index)) {
            if (m_stName.trimmed().isEmpty()) {
                m_dialogs.msgBox(this, NoNameMessage, Dialogs::OkOnly);
                return;
            }
            storeOfferedStation(index);
            accept();
            return;
        }
        // Yes stores without the name check of a free key: overwriting a
        // key with a nameless station is what the operator just confirmed.
        switch (m_dialogs.msgBox(this, OverwriteOrClearQuestion, Dialogs::YesNoCancel)) {
        case Dialogs::Yes:
            storeOfferedStation(index);
            accept();
            break;
        case Dialogs::No:
            clearKey(index);
            accept();
            break;
        default:
            break;
        }
    } else if (m_modus == SettingMode) {
        // The panel stays open so that several keys can be cleared in a row.
        if (!isFree(index) && m_dialogs.msgBox(this, ClearQuestion, Dialogs::YesNo) == Dialogs::Yes)
            clearKey(index);
    }
}

void QUICK_PANEL::done(int result)
{
    if (m_loaded)
        Form_Unload();
    QDialog::done(result);
}

void QUICK_PANEL::showEvent(QShowEvent *event)
{
    // Every showing starts like a freshly created window.
    if (!event->spontaneous() && !m_loaded) {
        setWindowTitle(DefaultCaption);
        Form_Load();
    }
    QDialog::showEvent(event);
}

void QUICK_PANEL::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
    QDialog::changeEvent(event);
}

bool QUICK_PANEL::eventFilter(QObject *watched, QEvent *event)
{
    auto *key = qobject_cast<QPushButton *>(watched);
    const int index = key ? int(std::find(std::begin(m_QUICKTAST), std::end(m_QUICKTAST), key)
                                - std::begin(m_QUICKTAST))
                          : KeyCount;
    if (index >= KeyCount)
        return QDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The second press of a double click arrives as DblClick; it is a
        // press like any other. Buttons act on the right press here; the
        // left one stays with the button, which turns it into a click.
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        QUICKTAST_MouseDown(index, button);
        return button == Qt::RightButton;
    }
    case QEvent::KeyPress: {
        // Enter on the focused key presses it, as Space does; with no
        // default button the dialog would otherwise swallow it.
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        if ((keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
            && (keyEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!keyEvent->isAutoRepeat())
                key->click();
            return true;
        }
        break;
    }
    case QEvent::ToolTip:
        // A station name is plain text; the tooltip would otherwise guess
        // and render a name like "<b>Radio" as markup.
        if (!key->toolTip().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               Qt::convertFromPlainText(key->toolTip(), Qt::WhiteSpaceNormal),
                               key);
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool QUICK_PANEL::isFree(int index) const
{
    return m_QUICKTAST[index]->text().isEmpty();
}

void QUICK_PANEL::storeOfferedStation(int index)
{
    setKey(index, m_stName, m_stNumber);
}

void QUICK_PANEL::clearKey(int index)
{
    setKey(index, QString(), ClearedTag);
}

void QUICK_PANEL::setKey(int index, const QString &name, const QString &tag)
{
    QPushButton *key = m_QUICKTAST[index];
    key->setText(firstCharacters(name, CaptionLength));
    key->setToolTip(name);
    key->setProperty(TagProperty, tag);
}

QString QUICK_PANEL::tag(int index) const
{
    return m_QUICKTAST[index]->property(TagProperty).toString();
}

qint32 chooseQuickKey(VelmCode &values, Dialogs &dialogs, QWidget *parent,
                      const QString &stationTag, const QString &stationName)
{
    QUICK_PANEL::showModal(values, dialogs, parent, ChoiceMode, quickKeyNumber(stationTag),
                           stationName);
    return values.QUICK_CHOICE_NR;
}
