#pragma once

#include <QString>

// marend [--profile NAME] --web-password operator|listener: reads the new
// password as one line from standard input (on a terminal it asks twice,
// without echo), stores its hash in the profile's per-user settings and
// says so. Returns the exit status: 0 done, 1 not stored.
namespace web {
int runPasswordCommand(const QString &roleName);
}
