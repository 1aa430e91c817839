// The main window's size beyond the layout rules: the status bar below the laid-out area, the
// smallest size at which nothing is cut, and the size and place the user leaves the window at.
#pragma once

#include "app/MinimumSize.h"

class QMainWindow;

namespace pelidor::app {

class TForm1;

// The height the window's status bar adds below the area the layout rules fill (0 without a
// shown status bar). The layout's outer height is the window's outer height less this.
int StatusBarHeight(const QMainWindow& window);

// What the controls' captions need in the window's present fonts and style.
ContentNeeds MeasureContentNeeds(const TForm1& form);

// Holds the window at or above the smallest size at which nothing is cut (but never above
// the screen's free area), measured again whenever the fonts, the style, the language or the
// frame change.
void KeepMinimumSize(TForm1& form);

// The window's size and place from the last run (false when none is stored, when it was stored
// on a screen of another size, or when the stored place is off every screen); and storing
// them, done when the window closes: only a window the user resized leaves its size and place
// (with its screen's size), any other removes what was stored, so that the next start takes
// its size from the screen.
bool RestoreWindowPlace(QMainWindow& window);
void StoreWindowPlace(const QMainWindow& window);

}  // namespace pelidor::app
