#include "app/MinimumSize.h"

#include <algorithm>

namespace pelidor::app {

namespace {

constexpr int kLargest = 16384;

// The smallest value in [1, kLargest] for which `fits` holds, kLargest when none does. A scan,
// not a bisection: truncation can make a bound hold a pixel early and fail again just above.
template <typename Fits>
int SmallestFitting(Fits fits) {
    int value = kLargest;
    for (int candidate = kLargest; candidate >= 1 && fits(candidate); --candidate)
        value = candidate;
    return value;
}

int Bottom(const Box& box) {
    return box.top + box.height;
}

}  // namespace

bool WidthFits(int w, const ContentNeeds& needs, const MainLayout& current) {
    // Only the widths matter here; any height gives the same widths.
    const MainLayout l = ComputeMainLayout(w, kLargest, current);
    return l.LblFileName.width >= needs.lblFileNameWidth &&
           l.BtnBrowse.width >= needs.btnBrowseWidth &&
           l.BtnImage.width >= needs.btnImageWidth &&
           l.ActionBox.width >= needs.actionBoxWidth && l.DriveBox.width >= needs.driveBoxWidth &&
           // The right-hand column ends inside the client area.
           l.BtnBrowse.left + l.BtnBrowse.width <= w - needs.nonClientWidth &&
           l.EditFileName.left + l.EditFileName.width <= l.BtnBrowse.left;
}

bool HeightFits(int h, const ContentNeeds& needs, const MainLayout& current) {
    const MainLayout l = ComputeMainLayout(kLargest, h, current);
    const int clientHeight = h - needs.nonClientHeight;
    return l.LblFileName.top >= 0 && l.LblDisplay.top >= 0 &&
           l.ActionBox.height >= needs.actionBoxHeight &&
           l.DriveBox.height >= needs.driveBoxHeight && l.Memo3.height >= needs.memo3Height &&
           l.Memo1.height >= needs.memo1Height &&
           // The list ends above the description's label, the panel above the action button.
           Bottom(l.Memo3) <= l.LblDescription.top &&
           Bottom(l.Panel1) <= l.BtnImage.top &&
           std::max(Bottom(l.BtnImage), Bottom(l.Memo1)) <= clientHeight;
}

OuterSize MinimumOuterSize(const ContentNeeds& needs, const MainLayout& current) {
    return {SmallestFitting([&](int w) { return WidthFits(w, needs, current); }),
            SmallestFitting([&](int h) { return HeightFits(h, needs, current); })};
}

}  // namespace pelidor::app
