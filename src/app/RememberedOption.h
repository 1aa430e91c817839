// Check items of the menus whose state outlives the run ("Verify After Restore"), kept with
// QSettings in the user's settings of the program (on Linux ~/.config/pelidor/pelidor.conf).
#pragma once

#include <QString>

class QAction;

namespace pelidor::app {

inline constexpr const char* kVerifyAfterRestoreKey = "Options/VerifyAfterRestore";

// Makes `item` checkable, checks it as the settings remember it under `key` (`byDefault`
// when they hold nothing, or nothing that reads as a bool), and stores every later change at
// once, so a crash loses no choice.
void RememberCheckState(QAction* item, const QString& key, bool byDefault);

}  // namespace pelidor::app
