#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Gives the test process a mount namespace of its own, so that what it
// mounts is seen by it and its children only and goes away with it (also
// when it crashes). As root only the mount namespace is new; otherwise a
// user namespace maps the user to root inside it (as "unshare -rm" does).
// Call it first thing in main(): a user namespace needs a process with one
// thread. Returns an empty text, or why there is no namespace of its own.
QString enterPrivateMountNamespace();

// A full disk for a test: a small tmpfs mounted on a temporary directory
// for the object's lifetime; fill() then takes every free block, so that the
// next write of a new block fails with ENOSPC.
class FullFileSystem
{
public:
    FullFileSystem() = default;
    ~FullFileSystem();
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    // False with the reason when no tmpfs can be mounted here (the test then
    // skips, naming it).
    bool mount(QString *why, int kilobytes = 64);
    // Writes a filler file until the file system has no space left.
    bool fill(QString *error);

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The names in the mount, the filler left out.
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace testsupport

// QTEST_MAIN for a widget test that uses FullFileSystem: the namespace is
// entered first, while the process has a single thread.
#define MAREND_TEST_MAIN_WITH_OWN_MOUNTS(TestObject)                                               \
    int main(int argc, char **argv)                                                               \
    {                                                                                             \
        testsupport::enterPrivateMountNamespace();                                                \
        QApplication app(argc, argv);                                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                  \
        TestObject test;                                                                          \
        return QTest::qExec(&test, argc, argv);                                                   \
    }
