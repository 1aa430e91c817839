// The checksums come from libraries loaded on the first hash. When one cannot be loaded the
// hash fails with the loader's reason, every time, instead of crashing on a missing function.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "listing/SectorHashes.h"

namespace pelidor::cli {
namespace {

TEST(HashLoading, AMissingLibraryGivesNoChecksumsAndNamesIt) {
    const std::vector<std::uint8_t> sectors(512, 0xF6);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string why;
        EXPECT_FALSE(HashSectors(sectors, &why).has_value());
        EXPECT_NE(why.find("libpelidor-absent-nettle.so.0"), std::string::npos) << why;
    }
    EXPECT_FALSE(HashSectors(sectors).has_value());
}

}  // namespace
}  // namespace pelidor::cli
