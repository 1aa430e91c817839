#include "app/Layout.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace pelidor::app {

namespace {

// The layout's numbers are products rounded to a 64-bit mantissa, to nearest with ties to
// even, as the x87 extended format rounds them: a wider or narrower type gives other pixel
// values (with doubles 800 x 600 would become 680 x 420). The arithmetic is done here in
// integers, so every compiler and processor gives the same values.
//
// A finite number: (negative ? -1 : 1) x mantissa x 2^exponent, the mantissa's top bit set,
// or zero (mantissa 0).
struct Extended {
    std::uint64_t mantissa = 0;
    int exponent = 0;
    bool negative = false;
};

// `value` exactly: an int has at most 32 significant bits.
Extended ExtendedOf(int value) {
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    if (magnitude == 0) {
        return {};
    }
    const int shift = std::countl_zero(magnitude);
    return {magnitude << shift, -shift, value < 0};
}

// `value` (finite) exactly: a double has 53 significant bits.
Extended ExtendedOf(double value) {
    if (value == 0) {
        return {};
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
    // fraction x 2^64 lies in [2^63, 2^64) and keeps its 53 bits: the conversion is exact.
    return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64, value < 0};
}

// a x b rounded to a 64-bit mantissa, to nearest, ties to even. The layout's values stay far
// from any exponent limit, so there is no overflow or underflow to handle.
Extended Times(const Extended& a, const Extended& b) {
    if (a.mantissa == 0 || b.mantissa == 0) {
        return {};
    }
    // The 128-bit product of the mantissas as upper:lower, from four 32 x 32-bit products.
    const std::uint64_t aLow = a.mantissa & 0xFFFFFFFFu, aHigh = a.mantissa >> 32;
    const std::uint64_t bLow = b.mantissa & 0xFFFFFFFFu, bHigh = b.mantissa >> 32;
    const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    std::uint64_t upper = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    std::uint64_t lower = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    int exponent = a.exponent + b.exponent + 64;
    // Both mantissas are at least 2^63, so the product is at least 2^126: one shift at most
    // brings its top bit to the top of `upper`.
    if ((upper >> 63) == 0) {
        upper = (upper << 1) | (lower >> 63);
        lower <<= 1;
        --exponent;
    }
    // `lower` is the part rounded away, in units of 2^-64 of the last kept bit.
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    if (lower > kHalf || (lower == kHalf && (upper & 1) != 0)) {
        ++upper;
        if (upper == 0) {  // rounded up to the next power of two
            upper = kHalf;
            ++exponent;
        }
    }
    return {upper, exponent, a.negative != b.negative};
}

// The whole part of `value`, truncated toward zero. The value must fit an int, so its exponent
// is below -32; one from 0 up is not shifted (the result is then meaningless, but defined).
int TruncateToInt(const Extended& value) {
    if (value.mantissa == 0 || value.exponent <= -64) {
        return 0;  // below one
    }
    const std::uint64_t whole = value.exponent < 0 ? value.mantissa >> -value.exponent : 0;
    const auto magnitude = static_cast<std::int64_t>(whole);
    return static_cast<int>(value.negative ? -magnitude : magnitude);
}

// The double nearest to one hundredth.
const Extended kHundredth = ExtendedOf(0.01);

// (a div 4) x factor in extended precision, truncated.
int QuarterTimes(int a, double factor) {
    return TruncateToInt(Times(ExtendedOf(a / 4), ExtendedOf(factor)));
}

// PercentOf, inlined into the layout rules: MinimumOuterSize runs them a few thousand times.
inline int Percent(int a, double p) {
    return TruncateToInt(Times(Times(ExtendedOf(a), ExtendedOf(p)), kHundredth));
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
