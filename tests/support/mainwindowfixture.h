#pragma once

#include "app/marend_frm.h"
#include "app/velmcode.h"
#include "tests/support/receiversim.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// The main window in a test: a temporary program directory (VELM.INI and
// VELM.MDB live there), an own per-user store with COM1 mapped to a
// receiver simulator on a pseudo-terminal, scripted message boxes, and the
// window itself, loaded and shown offscreen. One fixture per test case.
class MainWindowFixture
{
public:
    MainWindowFixture();
    ~MainWindowFixture();

    // Prepares directory, store and simulator; false with a reason.
    bool setUp(QString *error, const QStringList &simArguments = {});

    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }
    QString iniPath() const { return path(QStringLiteral("VELM.INI")); }
    void writeIni(const QString &key, const QString &value,
                  const QString &section = QStringLiteral("MAREND"));
    QString ini(const QString &key, const QString &section = QStringLiteral("MAREND")) const;

    // Creates the window, runs its load and shows it; waits until it is
    // active so focus events reach its fields. beforeLoad runs between
    // creation and load (to hand the window its port switcher, say).
    MAREND_FRM *load(const std::function<void(MAREND_FRM &)> &beforeLoad = {});
    MAREND_FRM *form() const { return m_form.get(); }

    template<typename T> T *control(const QString &name) const { return m_form->findChild<T *>(name); }
    QLineEdit *field(const QString &name) const { return control<QLineEdit>(name); }
    QString panel1() const;

    // Focuses the frequency display, replaces its text by typing, and
    // optionally presses Enter.
    void typeFrequency(const QString &text, bool pressEnter = false);

    testsupport::ReceiverSim &sim() { return m_sim; }
    ScriptedDialogs &dialogs() { return m_dialogs; }
    VelmCode &values() { return m_values; }

private:
    QTemporaryDir m_dir;
    testsupport::ReceiverSim m_sim;
    VelmCode m_values;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<MAREND_FRM> m_form;
};
