// pelidor-render-icons DIR ID: writes the program's icon, drawn by the same code as the window
// icon and the About box picture, into the icon theme folders under DIR:
//   DIR/hicolor/NxN/apps/ID.png for each size the desktop asks for, and
//   DIR/hicolor/scalable/apps/ID.svg.
// Runs at build time on Qt's offscreen platform; exit status 1 when a file cannot be written.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "app/Artwork.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelidor-render-icons DIR ID\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
    const QString id = QString::fromLocal8Bit(argv[2]);

    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = root + QStringLiteral("%1x%1/apps").arg(size);
        const QString file = dir + QLatin1Char('/') + id + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !pelidor::app::FloppyPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "pelidor-render-icons: cannot write %s\n", qPrintable(file));
            ok = false;
        }
    }

    const QString dir = root + QStringLiteral("scalable/apps");
    const QString file = dir + QLatin1Char('/') + id + QStringLiteral(".svg");
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(32, 32));
    svg.setViewBox(QRect(0, 0, 32, 32));
    svg.setTitle(QStringLiteral("Pelidor"));
    svg.setDescription(QStringLiteral("A 3.5-inch floppy disk"));
    if (!QDir().mkpath(dir)) {
        ok = false;
    } else {
        QPainter painter;
        if (!painter.begin(&svg)) {
            ok = false;
        } else {
            pelidor::app::DrawFloppy(painter, 32);
            ok = painter.end() && ok;
        }
    }
    if (!QFile::exists(file)) {
        std::fprintf(stderr, "pelidor-render-icons: cannot write %s\n", qPrintable(file));
        ok = false;
    }
    return ok ? 0 : 1;
}
