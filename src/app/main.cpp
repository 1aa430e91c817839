// Start-up: the application object, the three windows, the message loop. The command line is
// `pelidor [Qt options] [IMAGE]` (StartupArguments.h); returns 0 unless the command line
// asked for --help or --version, which are printed without opening a display.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/AppWindows.h"
#include "app/Artwork.h"
#include "app/MenuBarStyle.h"
#include "app/StartupArguments.h"
#include "app/Theme.h"
#include "app/Translation.h"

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
    using pelidor::app::StartupRequest;
    switch (pelidor::app::RequestedAtStartup(argc, argv)) {
        case StartupRequest::PrintHelp:
            std::fputs(pelidor::app::StartupHelpText().toLocal8Bit().constData(), stdout);
            return 0;
        case StartupRequest::PrintVersion:
            std::fputs(pelidor::app::StartupVersionText().toLocal8Bit().constData(), stdout);
            return 0;
        case StartupRequest::OpenWindow:
            break;
    }
    // Qt takes its own options (-platform, -style, ...) out of argc/argv; what remains is ours.
    PelidorApplication app(argc, argv);
    pelidor::app::InstallTranslations(app);
    try {
        // The application title. No display name is set, so Qt appends nothing to captions.
        QApplication::setApplicationName(QStringLiteral("Pelidor"));
        // Lets the desktop match the windows to the installed desktop entry and its icon.
        QGuiApplication::setDesktopFileName(QStringLiteral(PELIDOR_APP_ID));
        QApplication::setWindowIcon(pelidor::app::ProgramIcon());
        pelidor::app::ApplyTheme(app, qEnvironmentVariable("PELIDOR_THEME"));
        pelidor::app::InstallMenuBarStyle(app);
        // The one platform of the run: every command of the window reaches its drives.
        const auto windows = pelidor::app::CreateAppWindows(pelidor::platform::NativePlatform());
        windows->Form1->show();
        // The image named on the command line is chosen once the window is up, as if with
        // Browse, so that a message about it appears over the window.
        QTimer::singleShot(0, windows->Form1.get(), [&form = *windows->Form1] {
            pelidor::app::OpenImageFromArguments(form, QCoreApplication::arguments());
        });
        app.exec();
    } catch (const std::exception& error) {
        pelidor::app::ShowErrorBox(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
