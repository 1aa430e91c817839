// The program's three windows and the user port over them, created at start-up in a fixed
// order and kept for the whole run.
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
    // Destroyed in the reverse order: the port, then Form3, AboutBox, Form1.
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<QtUserPort> Port;

    // Form1 lets go of the port before the port goes.
    ~AppWindows() {
        if (Form1)
            Form1->SetUserPort(nullptr);
    }
};

// Creates Form1 (running its FormCreate), AboutBox and Form3, in that order, all hidden, and
// links them. A QApplication must exist.
std::unique_ptr<AppWindows> CreateAppWindows();

// The same with a main window made by the caller (created first, before the other two) and a
// user port made by `makePort`: tests put in windows and ports that answer without modal
// boxes or dialogs.
using UserPortMaker = std::function<std::unique_ptr<QtUserPort>(TForm1&, TForm3&)>;
std::unique_ptr<AppWindows> CreateAppWindows(std::unique_ptr<TForm1> form1,
                                             const UserPortMaker& makePort);

// Shows a start-up or run-time failure in a plain modal box captioned with the application
// title.
void ShowErrorBox(const QString& text);

}  // namespace pelidor::app
