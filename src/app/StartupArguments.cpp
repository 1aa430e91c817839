#include "app/StartupArguments.h"

#include <QDir>
#include <QFileInfo>
#include <string_view>

#include "app/TForm1.h"

namespace pelidor::app {

StartupRequest RequestedAtStartup(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h")
            return StartupRequest::PrintHelp;
        if (argument == "--version")
            return StartupRequest::PrintVersion;
    }
    return StartupRequest::OpenWindow;
}

QString StartupHelpText() {
    return QStringLiteral(
        "Usage: pelidor [OPTIONS] [IMAGE]\n"
        "Save floppy disks to image files (.pld) and restore them, list their files and keep\n"
        "a description in each image.\n"
        "\n"
        "Opens the main window. With IMAGE, the image file is chosen as with Browse: its\n"
        "root directory is listed and its description shown; a name that does not exist yet\n"
        "is where the next save goes.\n"
        "\n"
        "Options:\n"
        "  -h, --help               Print this help and exit\n"
        "  --version                Print the version and exit\n"
        "  -platform NAME           Qt's platform plugin (xcb, wayland, offscreen, ...)\n"
        "  -style NAME              Qt's widget style (Fusion, Windows, ...)\n"
        "  --                       Every argument after it is a file name\n"
        "\n"
        "Qt's other standard options (-display, -geometry, -reverse, ...) work as well.\n");
}

QString StartupVersionText() {
    return QStringLiteral("pelidor " PELIDOR_VERSION "\n");
}

QString ImageFileArgument(const QStringList& arguments) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')))
            return argument;
    }
    return {};
}

void OpenImageFromArguments(TForm1& form, const QStringList& arguments) {
    const QString name = ImageFileArgument(arguments);
    if (name.isEmpty())
        return;
    form.ChooseImageFile(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()));
}

}  // namespace pelidor::app
