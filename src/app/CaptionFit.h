// Captions shown whole: the width a control needs so that its text is not cut, and the
// widening of a laid-out box to it. The layout's rules give the widths; where a rule would cut
// a caption (the smallest start sizes), the control grows just enough.
#pragma once

#include "app/Layout.h"

class QWidget;

namespace pelidor::app {

// The narrowest width at which `widget` shows its whole caption: a label's size hint, a
// group's title and items, a push button's text plus its frame. 0 for others.
int CaptionWidth(const QWidget& widget);

// Widens `box` to `needed` when narrower; a box that then reaches past `parentWidth` moves
// left as far as it must (never past 0).
void WidenToCaption(Box& box, int needed, int parentWidth);

}  // namespace pelidor::app
