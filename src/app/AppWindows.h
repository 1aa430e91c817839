// The program's windows and the user port over them, kept for the whole run. The main window
// is created at start-up; the About box and the transfer window are built by it on first use.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/QtUserPort.h"
#include "app/TAboutBox.h"
#include "app/TForm1.h"
#include "app/TForm3.h"

namespace pelidor::app {

struct AppWindows {
    // Destroyed in the reverse order: the port, then Form1 with the windows it has built.
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<QtUserPort> Port;

    // The other two windows, built on the first call (TForm1::AboutBox, TransferWindow).
    TAboutBox& AboutBox() { return Form1->AboutBox(); }
    TForm3& Form3() { return Form1->TransferWindow(); }

    // Form1 lets go of the port before the port goes.
    ~AppWindows() {
        if (Form1)
            Form1->SetUserPort(nullptr);
    }
};

// Creates Form1 (running its FormCreate) over the drives of `drives` (which must outlive the
// windows), hidden, and the user port over it, and installs what the desktop adds to the
// windows (on the transfer window once it is built). A QApplication must exist.
std::unique_ptr<AppWindows> CreateAppWindows(platform::Platform& drives);

// The same with a main window made by the caller and a user port made by `makePort`: tests put
// in windows and ports that answer without modal boxes or dialogs.
using UserPortMaker = std::function<std::unique_ptr<QtUserPort>(TForm1&)>;
std::unique_ptr<AppWindows> CreateAppWindows(std::unique_ptr<TForm1> form1,
                                             const UserPortMaker& makePort);

// Shows a start-up or run-time failure in a plain modal box captioned with the application
// title.
void ShowErrorBox(const QString& text);

}  // namespace pelidor::app
