// Writes the application icon into a hicolor icon tree:
//   render-icon <directory> <name>
// gives <directory>/<n>x<n>/apps/<name>.png for n = 48, 64, 128, 256.
// Run at build time; needs no display (QT_QPA_PLATFORM=offscreen).

#include "app/artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: render-icon <directory> <name>\n");
        return 2;
    }
    for (int size : {48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args.at(1)).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, args.at(2));
        if (!QDir().mkpath(dir) || !artwork::applicationIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
