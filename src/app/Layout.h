// The main window's size rules: the outer size it gets from the screen and the placement of
// its working controls as fixed percentages of its outer size. Pure functions, no widgets, so
// every number can be checked in a table.
#pragma once

namespace pelidor::app {

// The whole part of a x p x 0.01, truncated toward zero. Computed in extended precision
// (64-bit mantissa): p and 0.01 are the doubles nearest to their decimals and each product
// is rounded to extended precision before truncation, so a product that is whole in decimal
// arithmetic can come out one lower (87.8 % of 500 is 438).
int PercentOf(int a, double p);

struct OuterSize {
    int width = 0;
    int height = 0;
};

// The main window's outer size (frame, caption and menu bar included) on a screen of the
// given size: (screen div 4) x 3.4 wide and (screen div 4) x 2.8 high, truncated, in the
// same extended arithmetic as PercentOf. 1024 x 768 gives 870 x 537, 800 x 600 679 x 419.
OuterSize MainWindowOuterSize(int screenWidth, int screenHeight);

struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

// The geometry of the controls the layout touches. Panel children (ActionBox, DriveBox) are
// relative to Panel1, every other box to the main window's client area.
struct MainLayout {
    Box EditFileName;
    Box BtnBrowse;
    Box Memo3;
    Box Panel1;
    Box BtnImage;
    Box LblFileName;
    Box LblDisplay;
    Box Memo1;
    Box LblDescription;
    Box ActionBox;
    Box DriveBox;
    friend bool operator==(const MainLayout&, const MainLayout&) = default;
};

// Applies the layout rules, in their fixed order, to `current` for a window of outer size
// w x h. Values that no rule sets (the heights of EditFileName, LblFileName, LblDisplay,
// LblDescription and BtnImage) are kept from `current`; the heights of the first four are
// also read by the rules. No minimum size is enforced: a very low window can give negative
// tops. Running it again on its own result for the same size changes nothing. Every value it
// sets grows or stays as w grows (h fixed) and as h grows (w fixed): the rules only add
// truncated percentages (PercentOf never falls as its argument grows) and constants, which
// MinimumOuterSize relies on.
MainLayout ComputeMainLayout(int w, int h, const MainLayout& current);

}  // namespace pelidor::app
