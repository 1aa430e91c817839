// The window program's command line: `pelidor [Qt options] [IMAGE]`, as a desktop's "Open
// with" starts it, plus --help and --version, which are answered before any display is opened.
#pragma once

#include <QString>
#include <QStringList>

namespace pelidor::app {

class TForm1;

enum class StartupRequest { OpenWindow, PrintHelp, PrintVersion };

// What the raw command line asks for: --help/-h or --version (before a "--") print and end the
// program; anything else opens the window.
StartupRequest RequestedAtStartup(int argc, const char* const* argv);

// The texts printed for --help and --version.
QString StartupHelpText();
QString StartupVersionText();

// The image file named on the command line, once Qt has taken its own options out of it
// (QCoreApplication::arguments()): the first argument after the program name that does not
// start with "-", or the first after "--"; empty when there is none.
QString ImageFileArgument(const QStringList& arguments);

// Takes the image file named in `arguments` (if any) in `form` as if it had been chosen with
// Browse: the file-name box holds its absolute path, and an existing image is listed and its
// description shown.
void OpenImageFromArguments(TForm1& form, const QStringList& arguments);

}  // namespace pelidor::app
