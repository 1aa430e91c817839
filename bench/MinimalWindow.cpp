// pelidor-bench-window: the smallest Qt 6 Widgets program with a main window, the peer of
// the main window's launch in scripts/bench.sh.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
    window.resize(480, 360);
    window.show();
    return app.exec();
}
