/*
 * Turns the program's arguments into StartOptions. withoutToolkitOptions first drops the window
 * system's options that QApplication handles itself, then QCommandLineParser parses the rest. Help
 * and version are answered before any other check. Stray arguments, a repeated option, a refused
 * profile name or an unknown role become a usage error with a hint to try --help. --web-password
 * changes the action, while --profile only fills in the profile.
 */
#include "app/commandline.h"

#include "app/profile.h"

#include <QCommandLineParser>

namespace {

// The window system's own options, which QApplication takes out of the
// command line itself ("-platform offscreen", "-display :1", ...).
QStringList withoutToolkitOptions(const QStringList &arguments)
{
    // Options that take the next argument as their value; both are dropped, so "-platform
    // offscreen" removes two entries.
    static const QStringList withValue = {
        QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"), QStringLiteral("-plugin"), QStringLiteral("-display"),
        QStringLiteral("-style"), QStringLiteral("-stylesheet"), QStringLiteral("-geometry"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"), QStringLiteral("-qwindowicon"),
        QStringLiteral("-session"), QStringLiteral("-name"), QStringLiteral("-title")};
    // Options that stand alone and are dropped by themselves.
    static const QStringList alone = {QStringLiteral("-reverse"), QStringLiteral("-sync"),
                                      QStringLiteral("-nograb"), QStringLiteral("-dograb"),
                                      QStringLiteral("-widgetcount")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Index 0 is the program itself and is always kept, even if it matches an option's
        // spelling.
        if (i > 0 && withValue.contains(argument)) {
            ++i;
            continue;
        }
        if (i > 0 && alone.contains(argument))
            continue;
        kept << argument;
    }
    return kept;
}

} // namespace

StartOptions parseCommandLine(const QStringList &arguments)
{
    // Help and version are plain options checked below, so the parser never prints or exits by
    // itself; the caller acts on the returned Action.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Controls an HF communications receiver on a serial line.\n\n"
        "Each receiver gets a profile of its own: its own VELM.INI and per-user\n"
        "settings (port, line, receiver), its own bus name and network port; the\n"
        "stations are shared. Starting a profile that runs already brings its\n"
        "window to the front."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption profileOption(
        {QStringLiteral("p"), QStringLiteral("profile")},
        QStringLiteral("Run the profile NAME (letters, digits, - and _, at most %1); "
                       "without it, the default profile.")
            .arg(profile::MaxNameLength),
        QStringLiteral("NAME"));
    const QCommandLineOption webPassword(
        QStringLiteral("web-password"),
        QStringLiteral("Set the browser page's password for ROLE (operator or listener), read as one "
                       "line from standard input; an empty line removes it."),
        QStringLiteral("ROLE"));
    parser.addOptions({help, version, profileOption, webPassword});

    StartOptions options;
    const QString program = QStringLiteral("marend");
    // Sets the error action and text on the shared options and returns them: the message "x" gives
    // "marend: x\nTry 'marend --help'.\n".
    auto usageError = [&](const QString &message) {
        options.action = StartOptions::Action::UsageError;
        options.text = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(program, message);
        return options;
    };
    // Parsing fails on an unknown option or an option missing its value.
    if (!parser.parse(withoutToolkitOptions(arguments)))
        return usageError(parser.errorText());
    // Checked before the other errors, so "--help" together with a bad profile name still shows
    // the help.
    if (parser.isSet(help)) {
        options.action = StartOptions::Action::ShowText;
        options.text = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        options.action = StartOptions::Action::ShowText;
        options.text = QStringLiteral("%1 %2\n").arg(program, QStringLiteral(MAREND_VERSION));
        return options;
    }
    // Only the first stray argument is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // values() gives one entry per occurrence, so "-p a -p b" is refused rather than settled by
    // the last value.
    if (parser.values(profileOption).size() > 1)
        return usageError(QStringLiteral("--profile given more than once"));
    if (parser.isSet(profileOption)) {
        const QString name = parser.value(profileOption);
        // An empty refusal means the name is acceptable.
        const QString refusal = profile::nameRefusal(name);
        if (!refusal.isEmpty())
            return usageError(refusal);
        options.profile = name;
    }
    if (parser.isSet(webPassword)) {
        if (parser.values(webPassword).size() > 1)
            return usageError(QStringLiteral("--web-password given more than once"));
        const QString role = parser.value(webPassword);
        if (role != QLatin1String("operator") && role != QLatin1String("listener"))
            return usageError(QStringLiteral("--web-password takes operator or listener, not '%1'").arg(role));
        // A profile given alongside is kept, so the password is set for that profile.
        options.action = StartOptions::Action::SetWebPassword;
        options.webRole = role;
    }
    // With no options, the action stays Run and the empty profile selects the default one.
    return options;
}
