// The window's colours come from the palette, never from constants in the code, so the
// desktop's dark or high-contrast theme reaches every control and the artwork. Where the
// desktop gives Qt no theme, PELIDOR_THEME=dark or PELIDOR_THEME=high-contrast chooses one of
// the palettes below, with Qt's classic "Windows" style, which draws every edge (radio
// buttons, frames, bevels) from the palette's roles.
#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace pelidor::app {

// Light text on dark grey, contrast ratios of at least 7:1 for text (WCAG AAA).
QPalette DarkPalette();
// White and yellow on black, the classic high-contrast scheme.
QPalette HighContrastPalette();

// Applies the palette named by `theme` ("dark", "high-contrast"); false (nothing changed) for
// an empty or unknown name, which leaves the desktop's own theme.
bool ApplyTheme(QApplication& app, const QString& theme);

}  // namespace pelidor::app
