#pragma once

#include <QString>
#include <QStringList>

// The program's command line: --profile NAME (-p NAME), --help, --version,
// --web-password operator|listener. Without arguments the program runs the
// default profile.
struct StartOptions {
    enum class Action {
        Run,          // start the program (profile: empty for the default)
        ShowText,     // print text on standard output and exit with status 0
        UsageError,   // print text on standard error and exit with status 2
        SetWebPassword,   // read the page's password for webRole from standard input
    };
    Action action = Action::Run;
    QString profile;
    QString text;
    QString webRole;   // "operator" or "listener"
};

// arguments as QCoreApplication::arguments() gives them (the program first).
// Needs a QCoreApplication for the help text's program name.
StartOptions parseCommandLine(const QStringList &arguments);
