#include "app/Layout.h"

#include <limits>

namespace pelidor::app {

// The rounding of every product depends on a 64-bit mantissa; a narrower long double would
// silently give other pixel values (800 x 600 would become 680 x 420).
static_assert(std::numeric_limits<long double>::digits == 64,
              "the layout arithmetic needs the 64-bit-mantissa extended type as long double");

namespace {

// The double nearest to one hundredth, held as an extended constant.
constexpr long double kHundredth = static_cast<long double>(0.01);

int TruncateToInt(long double value) {
    return static_cast<int>(value);
}

// (a div 4) x factor in extended precision, truncated.
int QuarterTimes(int a, double factor) {
    const long double product = static_cast<long double>(a / 4) * static_cast<long double>(factor);
    return TruncateToInt(product);
}

// PercentOf, inlined into the layout rules: MinimumOuterSize runs them a few thousand times.
inline int Percent(int a, double p) {
    const long double product = static_cast<long double>(a) * static_cast<long double>(p);
    return TruncateToInt(product * kHundredth);
}

}  // namespace

int PercentOf(int a, double p) {
    return Percent(a, p);
}

OuterSize MainWindowOuterSize(int screenWidth, int screenHeight) {
    return {QuarterTimes(screenWidth, 3.4), QuarterTimes(screenHeight, 2.8)};
}

MainLayout ComputeMainLayout(int w, int h, const MainLayout& current) {
    MainLayout l = current;
    // The rules run in this order; several read values set by an earlier rule.
    l.EditFileName.left = Percent(w, 35);                           // 1
    l.BtnBrowse.left = Percent(w, 87.8);                            // 2
    l.Memo3.left = Percent(w, 2.4);                                 // 3
    l.Panel1.left = l.EditFileName.left;                            // 4
    l.BtnImage.left = Percent(w, 40.8);                             // 5
    l.LblFileName.left = l.EditFileName.left;                       // 6
    l.LblDisplay.left = l.Memo3.left;                               // 7
    l.Memo1.left = l.Memo3.left;                                    // 8
    l.LblDescription.left = l.Memo3.left;                           // 9
    l.EditFileName.width = Percent(w, 50.6);                        // 10
    l.BtnBrowse.width = Percent(w, 9.7);                            // 11
    l.Memo3.width = Percent(w, 26.8);                               // 12
    l.Memo1.width = l.Memo3.width;                                  // 13
    l.Panel1.width = l.EditFileName.width;                          // 14
    l.BtnImage.width = Percent(w, 41);                              // 15
    l.LblFileName.width = Percent(w, 34);                           // 16
    l.ActionBox.width = Percent(l.Panel1.width, 38.2);              // 17
    l.DriveBox.width = Percent(l.Panel1.width, 26.4);               // 18
    l.ActionBox.left = Percent(l.Panel1.width, 7.1);                // 19
    l.DriveBox.left = Percent(l.Panel1.width, 64);                  // 20
    l.BtnBrowse.height = l.EditFileName.height;                     // 21
    l.Memo3.height = Percent(h, 57.7);                              // 22
    l.Memo1.height = Percent(h, 12.5);                              // 23
    l.Panel1.height = Percent(h, 39.4);                             // 24
    l.ActionBox.height = Percent(l.Panel1.height, 59);              // 25
    l.DriveBox.height = l.ActionBox.height;                         // 26
    l.EditFileName.top = Percent(h, 6.9);                           // 27
    l.BtnBrowse.top = l.EditFileName.top;                           // 28
    l.Memo3.top = l.EditFileName.top;                               // 29
    l.Panel1.top = Percent(h, 25.2);                                // 30
    l.LblFileName.top = l.EditFileName.top - l.LblFileName.height;  // 31
    l.ActionBox.top = Percent(l.Panel1.height, 17.5);               // 32
    l.DriveBox.top = l.ActionBox.top;                               // 33
    l.BtnImage.top = l.Panel1.top + l.Panel1.height + 25;           // 34
    l.Memo1.top = l.BtnImage.top;                                   // 35
    l.LblDisplay.top = l.Memo3.top - l.LblDisplay.height;           // 36
    l.LblDescription.top = l.Memo1.top - l.LblDescription.height;   // 37
    return l;
}

}  // namespace pelidor::app
