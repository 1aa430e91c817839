// Unicode simple case folding: the one character each character compares as on a host that
// ignores case (exFAT, NTFS, a casefold ext4 folder, Windows), so that two names that such a
// host would take for one are seen as one before either is written.
#pragma once

#include <string>
#include <string_view>

namespace pelidor {

// The simple case folding of `c` (Unicode 14: statuses C and S, no Turkic rule); `c` itself
// when it has none. Folding a folded character gives it again.
char32_t FoldCase(char32_t c);

// `text` (UTF-8) with every character folded; a byte outside a valid sequence is kept as it is.
std::string FoldCase(std::string_view text);

}  // namespace pelidor
