/*
 * Builds a test environment for the main window in a fixed order. setUp() isolates and clears the
 * per-user store, points the program directory at a fresh temporary directory, starts the receiver
 * simulator and maps port 1 to its device. load() then creates the window over the fixture's
 * values and scripted dialogs, loads it and shows it. The ini helpers read and write VELM.INI in
 * that directory.
 */
#include "tests/support/mainwindowfixture.h"

#include "app/inifile.h"
#include "tests/support/portmapping.h"
#include "ui/statusbar.h"

#include <QApplication>
#include <QTest>

MainWindowFixture::MainWindowFixture() = default;

MainWindowFixture::~MainWindowFixture()
{
    // The window is destroyed in the body, before any other member's destructor runs, so it never
    // outlives the simulator, values or dialogs it uses.
    m_form.reset();
}

bool MainWindowFixture::setUp(QString *error, const QStringList &simArguments)
{
    testsupport::isolateUserStore();
    testsupport::clearUserStore();
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    setProgramDirectory(m_dir.path());
    if (!m_sim.start(simArguments)) {
        *error = m_sim.errorText();
        return false;
    }
    testsupport::mapPort(1, m_sim.devicePath());
    return true;
}

void MainWindowFixture::writeIni(const QString &key, const QString &value, const QString &section)
{
    INI_WRITE(section, key, value, iniPath());
}

QString MainWindowFixture::ini(const QString &key, const QString &section) const
{
    // The "<absent>" default lets a test tell a missing key from an empty value.
    return INI_READ(section, key, QStringLiteral("<absent>"), iniPath());
}

MAREND_FRM *MainWindowFixture::load(const std::function<void(MAREND_FRM &)> &beforeLoad)
{
    m_form = std::make_unique<MAREND_FRM>(m_values, m_dialogs);
    if (beforeLoad)
        beforeLoad(*m_form);
    m_form->Form_Load();
    m_form->show();
    if (!QTest::qWaitForWindowActive(m_form.get()))
        qWarning("main window did not become active");
    return m_form.get();
}

QString MainWindowFixture::panel1() const
{
    return control<StatusBar>(QStringLiteral("StatusBar1"))->panelText(1);
}

void MainWindowFixture::typeFrequency(const QString &text, bool pressEnter)
{
    QLineEdit *display = field(QStringLiteral("FRQDISP"));
    display->setFocus();
    // Pending events are handled so the focus change takes effect before the text is selected and
    // erased.
    QApplication::processEvents();
    display->selectAll();
    // Backspace on the full selection empties the field, so the typed text replaces the old value
    // rather than being added to it.
    QTest::keyClick(display, Qt::Key_Backspace);
    QTest::keyClicks(display, text);
    if (pressEnter)
        QTest::keyClick(display, Qt::Key_Return);
}
