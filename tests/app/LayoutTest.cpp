#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "app/Layout.h"
#include "app/MinimumSize.h"

namespace pelidor::app {
namespace {

struct PercentRow {
    const char* name;
    int a;
    double p;
    int expected;
};

// The rows with a fraction below one tell extended arithmetic from double arithmetic (which
// would round 87.8 % of 500 up to 439) and from decimal arithmetic.
const PercentRow kPercentRows[] = {
    {"WholeInDecimalComesOutLower", 500, 87.8, 438},
    {"SmallPercentOfOddWidth", 125, 2.4, 2},
    {"TruncatesNotRounds", 680, 9.7, 65},
    {"HalfIsTruncated", 420, 12.5, 52},
    {"ExactPercentStaysExact", 680, 35, 238},
    {"FiftyOfTen", 10, 50, 5},
    {"Zero", 0, 87.8, 0},
    // Near 171 and 13942, where each product's rounding to 64 bits decides the result; the
    // second's first product lies halfway between two extended values and goes to the even one.
    {"NearlyWholeKeepsAllSixtyFourBits", 2013, 8.49478390461997, 170},
    {"HalfwayProductRoundsToEven", -17713, -78.710551572291536, 13941},
};

TEST(PercentOf, TruncatesTheExtendedProduct) {
    for (const PercentRow& row : kPercentRows) {
        EXPECT_EQ(PercentOf(row.a, row.p), row.expected) << row.name;
    }
}

struct ScreenRow {
    int screenWidth, screenHeight, width, height;
};

TEST(MainWindowOuterSize, FollowsTheScreen) {
    // 800 x 600 gives 679 x 419, not 680 x 420: 3.4 and 2.8 lie just below their decimals.
    const ScreenRow rows[] = {
        {1024, 768, 870, 537},
        {800, 600, 679, 419},
        {1280, 1024, 1087, 716},
        {640, 480, 543, 335},
    };
    for (const ScreenRow& row : rows) {
        const OuterSize size = MainWindowOuterSize(row.screenWidth, row.screenHeight);
        EXPECT_EQ(size.width, row.width) << row.screenWidth << "x" << row.screenHeight;
        EXPECT_EQ(size.height, row.height) << row.screenWidth << "x" << row.screenHeight;
    }
}

#if LDBL_MANT_DIG == 64
// Where long double is the 64-bit-mantissa extended type (x86), the arithmetic is checked
// against the processor's own: every percentage with one decimal of every size a window or a
// screen can have, and random pairs over the whole int range (a fixed seed, printed on failure).
int ExtendedPercent(int a, double p) {
    const long double product = static_cast<long double>(a) * static_cast<long double>(p);
    return static_cast<int>(product * static_cast<long double>(0.01));
}

int ExtendedQuarterTimes(int a, double factor) {
    return static_cast<int>(static_cast<long double>(a / 4) * static_cast<long double>(factor));
}

TEST(PercentOf, IsTheExtendedProductOfEveryWindowSize) {
    for (int tenths = 0; tenths <= 1000; ++tenths) {
        const double p = tenths / 10.0;
        for (int a = -1; a <= 20000; ++a) {
            ASSERT_EQ(PercentOf(a, p), ExtendedPercent(a, p)) << a << " x " << p << " %";
        }
    }
}

TEST(PercentOf, IsTheExtendedProductOfRandomValues) {
    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<int> anyInt(std::numeric_limits<int>::min() + 1,
                                              std::numeric_limits<int>::max());
    std::uniform_real_distribution<double> percent(-100.0, 100.0);
    std::uniform_int_distribution<int> tenths(0, 1000);
    for (int i = 0; i < 3000000; ++i) {
        // Of every magnitude: with 12 or 13 bits, a x p has 65 and can lie halfway between
        // two extended values.
        const int a = anyInt(random) >> (random() % 31);
        // Every third p makes a x p x 0.01 nearly whole, where the rounding of each product
        // decides the truncated result.
        const int whole =
            a == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(std::abs(a)));
        const double p = i % 3 == 0   ? percent(random)
                         : i % 3 == 1 ? tenths(random) / 10.0
                         : a == 0     ? 0.0
                                      : 100.0 * whole / a;
        ASSERT_EQ(PercentOf(a, p), ExtendedPercent(a, p))
            << a << " x " << p << " % (seed 20261217, draw " << i << ")";
    }
}

TEST(MainWindowOuterSize, IsTheExtendedProductOfEveryScreenSize) {
    for (int screen = 0; screen <= 65536; ++screen) {
        const OuterSize size = MainWindowOuterSize(screen, screen);
        ASSERT_EQ(size.width, ExtendedQuarterTimes(screen, 3.4)) << screen;
        ASSERT_EQ(size.height, ExtendedQuarterTimes(screen, 2.8)) << screen;
    }
}
#endif

// The window as designed: only the heights that the rules read or keep matter.
MainLayout DesignLayout() {
    MainLayout l;
    l.EditFileName = {232, 24, 337, 24};
    l.BtnBrowse = {584, 24, 65, 25};
    l.Memo3 = {16, 48, 193, 177};
    l.Panel1 = {232, 88, 337, 137};
    l.BtnImage = {264, 256, 273, 25};
    l.LblFileName = {232, 8, 209, 16};
    l.LblDisplay = {19, 32, 68, 16};
    l.Memo1 = {16, 281, 193, 49};
    l.LblDescription = {16, 265, 109, 16};
    l.ActionBox = {24, 24, 129, 81};
    l.DriveBox = {216, 24, 89, 81};
    return l;
}

TEST(ComputeMainLayout, Window680x420) {
    const MainLayout l = ComputeMainLayout(680, 420, DesignLayout());
    EXPECT_EQ(l.EditFileName, (Box{238, 28, 344, 24}));
    EXPECT_EQ(l.BtnBrowse, (Box{597, 28, 65, 24}));  // height follows EditFileName
    EXPECT_EQ(l.Memo3, (Box{16, 28, 182, 242}));
    EXPECT_EQ(l.Panel1, (Box{238, 105, 344, 165}));
    EXPECT_EQ(l.ActionBox, (Box{24, 28, 131, 97}));
    EXPECT_EQ(l.DriveBox, (Box{220, 28, 90, 97}));
    EXPECT_EQ(l.BtnImage, (Box{277, 295, 278, 25}));  // height kept as designed
    EXPECT_EQ(l.LblFileName, (Box{238, 12, 231, 16}));
    EXPECT_EQ(l.Memo1, (Box{16, 295, 182, 52}));
    EXPECT_EQ(l.LblDisplay, (Box{16, 12, 68, 16}));
    EXPECT_EQ(l.LblDescription, (Box{16, 279, 109, 16}));
}

TEST(ComputeMainLayout, Window870x537) {
    const MainLayout l = ComputeMainLayout(870, 537, DesignLayout());
    EXPECT_EQ(l.EditFileName.left, 304);
    EXPECT_EQ(l.EditFileName.width, 440);
    EXPECT_EQ(l.Panel1.top, 135);
    EXPECT_EQ(l.Panel1.height, 211);
    EXPECT_EQ(l.ActionBox.height, 124);
    EXPECT_EQ(l.ActionBox.top, 36);
    EXPECT_EQ(l.BtnImage.top, 371);
}

TEST(ComputeMainLayout, ReadsTheLabelAndEditHeights) {
    // Taller labels and edit box than designed: the tops above the memos and the Browse
    // button's height follow them, nothing else moves.
    MainLayout current = DesignLayout();
    current.EditFileName.height = 30;
    current.LblFileName.height = 20;
    current.LblDisplay.height = 21;
    current.LblDescription.height = 22;
    const MainLayout l = ComputeMainLayout(680, 420, current);
    EXPECT_EQ(l.BtnBrowse.height, 30);
    EXPECT_EQ(l.LblFileName.top, 28 - 20);
    EXPECT_EQ(l.LblDisplay.top, 28 - 21);
    EXPECT_EQ(l.LblDescription.top, 295 - 22);
    EXPECT_EQ(l.EditFileName.height, 30);
}

TEST(ComputeMainLayout, LowWindowPutsTheLabelAboveTheClientArea) {
    // 6.9 % of 100 is 6, less than the label's 16 pixels; no minimum size is enforced.
    const MainLayout l = ComputeMainLayout(300, 100, DesignLayout());
    EXPECT_EQ(l.LblFileName.top, -10);
    EXPECT_EQ(l.LblDisplay.top, -10);
}

TEST(ComputeMainLayout, SecondRunChangesNothing) {
    for (const auto& [w, h] : {std::pair{680, 420}, {870, 537}, {543, 335}, {1087, 716}}) {
        const MainLayout once = ComputeMainLayout(w, h, DesignLayout());
        EXPECT_EQ(ComputeMainLayout(w, h, once), once) << w << "x" << h;
    }
}

// The smallest window that meets one need, the others met by any window: each row's bound
// sits where the layout's truncated percentage first reaches the need.
struct MinimumRow {
    const char* name;
    ContentNeeds needs;
    OuterSize expected;
};

const MainLayout kDesignHeights = [] {
    MainLayout l;
    l.LblFileName.height = 16;
    l.LblDisplay.height = 16;
    l.LblDescription.height = 16;
    l.EditFileName.height = 24;
    l.BtnImage.height = 25;
    return l;
}();

TEST(MinimumOuterSize, StopsWhereTheFirstCaptionWouldBeCut) {
    const MinimumRow rows[] = {
        // 9.7 % of 670 is 64.99: 671 is the first width that gives Browse 65 pixels.
        {"BrowseNeeds65", {.btnBrowseWidth = 65}, {671, 0}},
        // The action group is 38.2 % of 50.6 % of W, each truncated: 678 gives 343, then 131.
        {"ActionGroupNeeds131", {.actionBoxWidth = 131}, {678, 0}},
        {"ActionGroupNeeds132", {.actionBoxWidth = 132}, {684, 0}},
        // Below a short menu bar the file-name label's top decides: 6.9 % of H reaches its
        // 16 pixels at 232.
        {"LabelTopAboveTheClientArea", {.nonClientHeight = 21}, {0, 232}},
        // Below a 60-pixel one the description memo decides: at 364 it ends at 304, the
        // client area's last row.
        {"MemoBelowATallMenuBar", {.nonClientHeight = 60}, {0, 364}},
    };
    for (const MinimumRow& row : rows) {
        SCOPED_TRACE(row.name);
        const OuterSize got = MinimumOuterSize(row.needs, kDesignHeights);
        if (row.expected.width != 0) {
            EXPECT_EQ(got.width, row.expected.width);
            EXPECT_TRUE(WidthFits(got.width, row.needs, kDesignHeights));
            EXPECT_FALSE(WidthFits(got.width - 1, row.needs, kDesignHeights));
        }
        if (row.expected.height != 0) {
            EXPECT_EQ(got.height, row.expected.height);
            EXPECT_FALSE(HeightFits(got.height - 1, row.needs, kDesignHeights));
        }
    }
}

// What the window's captions need in a common font and style.
const ContentNeeds kTypicalNeeds{.lblFileNameWidth = 126, .btnBrowseWidth = 62,
                                 .btnImageWidth = 199, .actionBoxWidth = 121,
                                 .actionBoxHeight = 83, .driveBoxWidth = 48, .driveBoxHeight = 59,
                                 .memo3Height = 39, .memo1Height = 25, .nonClientHeight = 52,
                                 .nonClientWidth = 8};

TEST(MinimumOuterSize, EverySizeAboveTheMinimumFitsToo) {
    const ContentNeeds needs = kTypicalNeeds;
    const OuterSize minimum = MinimumOuterSize(needs, kDesignHeights);
    for (int w = minimum.width; w < minimum.width + 400; ++w)
        ASSERT_TRUE(WidthFits(w, needs, kDesignHeights)) << w;
    for (int h = minimum.height; h < minimum.height + 400; ++h)
        ASSERT_TRUE(HeightFits(h, needs, kDesignHeights)) << h;
    // Needs no window can meet give the largest size, not a loop without end.
    EXPECT_EQ(MinimumOuterSize({.btnBrowseWidth = 100000}, kDesignHeights).width, 16384);
}

// Every value of a layout, in a fixed order.
std::array<int, 44> ValuesOf(const MainLayout& l) {
    std::array<int, 44> values{};
    std::size_t i = 0;
    for (const Box& b : {l.EditFileName, l.BtnBrowse, l.Memo3, l.Panel1, l.BtnImage, l.LblFileName,
                         l.LblDisplay, l.Memo1, l.LblDescription, l.ActionBox, l.DriveBox})
        for (int v : {b.left, b.top, b.width, b.height}) values[i++] = v;
    return values;
}

// MinimumOuterSize judges a whole range of sizes from the layouts at its two ends; that holds
// only while no value the rules set falls as the window grows.
TEST(ComputeMainLayout, NoValueFallsAsTheWindowGrows) {
    for (int fixed : {1, 335, 537, 16384}) {
        auto previousW = ValuesOf(ComputeMainLayout(1, fixed, kDesignHeights));
        auto previousH = ValuesOf(ComputeMainLayout(fixed, 1, kDesignHeights));
        for (int grown = 2; grown <= 16384; ++grown) {
            const auto byW = ValuesOf(ComputeMainLayout(grown, fixed, kDesignHeights));
            const auto byH = ValuesOf(ComputeMainLayout(fixed, grown, kDesignHeights));
            for (std::size_t i = 0; i < byW.size(); ++i) {
                ASSERT_GE(byW[i], previousW[i]) << "value " << i << " at w " << grown;
                ASSERT_GE(byH[i], previousH[i]) << "value " << i << " at h " << grown;
            }
            previousW = byW;
            previousH = byH;
        }
    }
}

// The smallest size from which every size up to 16384 fits, found by trying every size from
// the top: what MinimumOuterSize must give, however it gets there.
OuterSize MinimumByScan(const ContentNeeds& needs, const MainLayout& current) {
    OuterSize least{16384, 16384};
    for (int w = 16384; w >= 1 && WidthFits(w, needs, current); --w) least.width = w;
    for (int h = 16384; h >= 1 && HeightFits(h, needs, current); --h) least.height = h;
    return least;
}

TEST(MinimumOuterSize, IsTheSizeATryOfEverySizeFinds) {
    const ContentNeeds typical = kTypicalNeeds;
    std::vector<std::pair<ContentNeeds, MainLayout>> cases = {
        {typical, kDesignHeights},
        {{}, kDesignHeights},
        {{.btnBrowseWidth = 100000}, kDesignHeights},
        {{.nonClientHeight = 60}, kDesignHeights},
        {{.nonClientWidth = 400}, kDesignHeights},
    };
    // A description label as tall as the room between the list and the action button: the
    // list's end and the label's top both grow with H by the same 64.6 %, so whether the one
    // stays above the other turns on each size's truncation, up to the largest size.
    for (int height = 20; height <= 30; ++height) {
        MainLayout tall = kDesignHeights;
        tall.LblDescription.height = height;
        cases.push_back({typical, tall});
    }
    // Needs drawn at random (a fixed seed, printed on failure), small to large.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> need(0, 700);
    for (int i = 0; i < 40; ++i) {
        const ContentNeeds drawn{.lblFileNameWidth = need(random), .btnBrowseWidth = need(random),
                                 .btnImageWidth = need(random), .actionBoxWidth = need(random),
                                 .actionBoxHeight = need(random), .driveBoxWidth = need(random),
                                 .driveBoxHeight = need(random), .memo3Height = need(random),
                                 .memo1Height = need(random), .nonClientHeight = need(random) / 4,
                                 .nonClientWidth = need(random) / 20};
        cases.push_back({drawn, kDesignHeights});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [needs, current] = cases[i];
        const OuterSize expected = MinimumByScan(needs, current);
        const OuterSize got = MinimumOuterSize(needs, current);
        EXPECT_EQ(got.width, expected.width) << "case " << i << " (seed 20261217)";
        EXPECT_EQ(got.height, expected.height) << "case " << i << " (seed 20261217)";
    }
}

}  // namespace
}  // namespace pelidor::app
