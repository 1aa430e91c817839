// The smallest main window at which nothing is cut: the layout's percentages give every
// control less room as the window shrinks, and below some size a caption no longer fits its
// control or the lowest control leaves the client area. The window stops shrinking there.
// Pure functions over the layout rules, so every bound can be checked without widgets.
#pragma once

#include "app/Layout.h"

namespace pelidor::app {

// What the controls' contents need, in pixels, measured from their fonts and the style.
struct ContentNeeds {
    int lblFileNameWidth = 0;   // the wider of the file-name label's captions
    int btnBrowseWidth = 0;     // Browse's caption inside its button
    int btnImageWidth = 0;      // the widest of the action button's captions inside it
    int actionBoxWidth = 0;     // the action group's title and items
    int actionBoxHeight = 0;
    int driveBoxWidth = 0;
    int driveBoxHeight = 0;
    int memo3Height = 0;        // the list memo: its scroll bars and a line between them
    int memo1Height = 0;        // the description memo: a line of text
    // Outer height minus the client area's (caption, frame, menu bar, status bar) and outer
    // width minus the client area's (frame).
    int nonClientHeight = 0;
    int nonClientWidth = 0;
};

// Whether every need is met by the layout of a window of outer width w (the widths) or outer
// height h (the heights and the room below the menu bar). `current` supplies the heights the
// layout keeps (labels, file-name box, action button).
bool WidthFits(int w, const ContentNeeds& needs, const MainLayout& current);
bool HeightFits(int h, const ContentNeeds& needs, const MainLayout& current);

// The smallest outer size from which upward both fit (every size between it and 16384 fits),
// so that a window held at or above it never cuts anything. 16384 in a direction where
// even that does not fit.
OuterSize MinimumOuterSize(const ContentNeeds& needs, const MainLayout& current);

}  // namespace pelidor::app
