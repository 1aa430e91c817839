// The application's style: the style Qt or the theme chose, with the menu bar's extension
// button getting its icon when it is first shown instead of when the menu bar is built.
//
// Qt gives every QMenuBar a hidden extension button (the arrow that holds the menus a too
// narrow bar cannot show) and loads its icon as the bar is built. Loading that icon from the
// style's PNG files makes Qt open every image-format plugin installed, to ask each whether it
// reads PNG: at every start-up, for a button that shows only when the menus do not fit. The
// button shows the same icon, from the same style, as soon as it is shown; every other call
// goes to the wrapped style unchanged.
#pragma once

class QApplication;

namespace pelidor::app {

// Wraps the application's present style (call it after the style is chosen, before the
// windows are built). The wrapped style stays the application's until it ends.
void InstallMenuBarStyle(QApplication& app);

}  // namespace pelidor::app
