#pragma once

#include <QString>

namespace testsupport {

// Points port number n at a device path through the per-user store's
// "Ports/COM<n>", the way an operator maps a port to an adapter. Tests get an
// own store through XDG_CONFIG_HOME (set per test before the process starts,
// since QSettings fixes its path at first use).
void mapPort(int portNumber, const QString &devicePath);
void unmapPort(int portNumber);

// Makes sure the per-user store is a test's own: when XDG_CONFIG_HOME is not
// set (a test program started by hand, outside CTest), the store is moved
// into a temporary directory, so that clearUserStore() cannot wipe the
// developer's own settings. Call it before anything touches QSettings.
void isolateUserStore();

// Empties the whole per-user store (every group), so that each test case
// starts from "nothing stored".
void clearUserStore();

} // namespace testsupport
