/*
 * Reads a new password from standard input, stores its hash for the role through storePassword,
 * and reports the result on standard output. On a terminal it asks twice with echo off and
 * requires both answers to match. Otherwise it reads a single line. Any failure writes a message
 * to standard error, stores nothing and returns 1. An empty password removes the role's password.
 */
#include "web/passwordcommand.h"

#include "web/passwords.h"

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace web {

namespace {

// One line from standard input without its line end; false at end of input.
bool readLine(std::string *line)
{
    line->clear();
    int c = 0;
    // any separates an empty line, which returns true with an empty string, from end of input with
    // nothing read, which returns false. A last line without a newline still returns true.
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        line->push_back(char(c));
    }
    return any;
}

std::string withoutLineEnd(std::string line)
{
    // Strips the carriage return of a CRLF line end, so it never becomes part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal with echo off.
bool askHidden(const char *prompt, std::string *line)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed but not yet read before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = readLine(line);
    if (terminal) {
        // Echo is restored whether or not the read succeeded.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // Echo was off, so the operator's Enter did not move the cursor; this ends the prompt
        // line.
        std::fputc('\n', stderr);
    }
    return ok;
}

} // namespace

int runPasswordCommand(const QString &roleName)
{
    // Any role name other than "operator" selects the listener role.
    const Role role = roleName == QLatin1String("operator") ? Role::Operator : Role::Listener;
    std::string first;
    if (isatty(STDIN_FILENO)) {
        std::string second;
        if (!askHidden("New password (empty: none): ", &first) || !askHidden("Again: ", &second)) {
            std::fputs("MAREND: no password read; nothing changed\n", stderr);
            return 1;
        }
        if (first != second) {
            std::fputs("MAREND: the two passwords differ; nothing changed\n", stderr);
            return 1;
        }
    } else if (!readLine(&first)) {
        std::fputs("MAREND: no password read; nothing changed\n", stderr);
        return 1;
    }
    const QByteArray password = QByteArray::fromStdString(withoutLineEnd(first));
    if (!storePassword(role, password)) {
        std::fputs("MAREND: the password could not be hashed; nothing changed\n", stderr);
        return 1;
    }
    // An empty password was stored as an empty value, which storedPasswordHash returns as no
    // password.
    if (password.isEmpty())
        std::fprintf(stdout, "The %s password of the page is removed.\n", qPrintable(roleName));
    else
        std::fprintf(stdout, "The %s password of the page is set.\n", qPrintable(roleName));
    return 0;
}

} // namespace web
