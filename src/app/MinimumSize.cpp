#include "app/MinimumSize.h"

#include <algorithm>

namespace pelidor::app {

namespace {

constexpr int kLargest = 16384;

// The smallest value in [1, kLargest] from which upward every value fits, kLargest when
// kLargest itself does not. `fitsThroughout(low, high)` tells whether every value of
// [low, high] fits, and for low == high whether that one does. Truncation can make a bound
// hold a pixel early and fail again just above, so the answer is the value just above the
// highest one that fails: found from the top down, a range at a time, the range doubling while
// ranges fit and halving down to a single value where one does not.
template <typename FitsThroughout>
int SmallestFitting(FitsThroughout fitsThroughout) {
    int top = kLargest;  // every value above `top` fits
    int step = 64;
    while (top >= 1) {
        const int low = std::max(1, top - step + 1);
        if (fitsThroughout(low, top)) {
            top = low - 1;
            step = std::min(2 * step, kLargest);
        } else if (step > 1) {
            step /= 2;
        } else {
            return std::min(top + 1, kLargest);  // `top` itself does not fit
        }
    }
    return 1;
}

int Bottom(const Box& box) {
    return box.top + box.height;
}

// Whether every outer width in [low, high] meets the needs. Every value the rules set grows or
// stays as W grows (Layout.h), so across the range each lies between its value at `low` and
// its value at `high`: a need met at the one end is met throughout, and a right edge that ends
// inside the narrowest client area at the widest window does so at every width between.
bool WidthFitsThroughout(int low, int high, const ContentNeeds& needs, const MainLayout& current) {
    // Only the widths matter here; any height gives the same widths.
    const MainLayout least = ComputeMainLayout(low, kLargest, current);
    const MainLayout most = low == high ? least : ComputeMainLayout(high, kLargest, current);
    return least.LblFileName.width >= needs.lblFileNameWidth &&
           least.BtnBrowse.width >= needs.btnBrowseWidth &&
           least.BtnImage.width >= needs.btnImageWidth &&
           least.ActionBox.width >= needs.actionBoxWidth &&
           least.DriveBox.width >= needs.driveBoxWidth &&
           // The right-hand column ends inside the client area.
           most.BtnBrowse.left + most.BtnBrowse.width <= low - needs.nonClientWidth &&
           most.EditFileName.left + most.EditFileName.width <= least.BtnBrowse.left;
}

// The same for every outer height in [low, high].
bool HeightFitsThroughout(int low, int high, const ContentNeeds& needs, const MainLayout& current) {
    const MainLayout least = ComputeMainLayout(kLargest, low, current);
    const MainLayout most = low == high ? least : ComputeMainLayout(kLargest, high, current);
    const int clientHeight = low - needs.nonClientHeight;
    return least.LblFileName.top >= 0 && least.LblDisplay.top >= 0 &&
           least.ActionBox.height >= needs.actionBoxHeight &&
           least.DriveBox.height >= needs.driveBoxHeight &&
           least.Memo3.height >= needs.memo3Height && least.Memo1.height >= needs.memo1Height &&
           // The list ends above the description's label, the panel above the action button.
           Bottom(most.Memo3) <= least.LblDescription.top &&
           Bottom(most.Panel1) <= least.BtnImage.top &&
           std::max(Bottom(most.BtnImage), Bottom(most.Memo1)) <= clientHeight;
}

}  // namespace

bool WidthFits(int w, const ContentNeeds& needs, const MainLayout& current) {
    return WidthFitsThroughout(w, w, needs, current);
}

bool HeightFits(int h, const ContentNeeds& needs, const MainLayout& current) {
    return HeightFitsThroughout(h, h, needs, current);
}

OuterSize MinimumOuterSize(const ContentNeeds& needs, const MainLayout& current) {
    return {SmallestFitting(
                [&](int low, int high) { return WidthFitsThroughout(low, high, needs, current); }),
            SmallestFitting([&](int low, int high) {
                return HeightFitsThroughout(low, high, needs, current);
            })};
}

}  // namespace pelidor::app
