// Start-up: the application object, the three windows, the message loop. Reads no command
// line; always returns 0.
#include <QApplication>
#include <exception>

#include "app/AppWindows.h"
#include "app/Artwork.h"

namespace {

// Runs every event handler; a std::exception escaping one is shown to the user and ends the
// program with exit code 0 instead of unwinding through Qt's event loop.
class PelidorApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            pelidor::app::ShowErrorBox(QString::fromLocal8Bit(error.what()));
            QCoreApplication::exit(0);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    // Qt is handed the program name only: the command line is not read.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("pelidor"), nullptr};
    PelidorApplication app(qtArgc, qtArgv);
    try {
        // The application title. No display name is set, so Qt appends nothing to captions.
        QApplication::setApplicationName(QStringLiteral("Pelidor"));
        QApplication::setWindowIcon(pelidor::app::ProgramIcon());
        const auto windows = pelidor::app::CreateAppWindows();
        windows->Form1->show();
        app.exec();
    } catch (const std::exception& error) {
        pelidor::app::ShowErrorBox(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
