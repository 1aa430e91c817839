// Help > "Pelidor Help": the program's help page (bundled with the program, help/
// pelidor-help.html) in a window of its own that the main window stays usable beside. The page
// says what each action does, the media and image formats, and where files go. F1 opens it;
// the About box keeps its own menu entry.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace pelidor::app {

class TForm1;

class HelpWindow : public QDialog {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent);
    QTextBrowser* Page = nullptr;
};

// Adds "Pelidor Help" (object name PelidorHelp1, shortcut F1) above About in the Help menu;
// it shows the help window, built on first use, and raises it when it is already shown.
void InstallHelp(TForm1& form);

}  // namespace pelidor::app
