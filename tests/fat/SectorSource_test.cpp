// The in-memory sector source: whole sectors only, marked states, nothing read past the span.
#include <gtest/gtest.h>

#include <vector>

#include "fat/SectorSource.h"

namespace pelidor::fat {
namespace {

TEST(MemorySectorSource, GivesWholeSectorsWithTheirStates) {
    // Three sectors and a half: the half is not a sector.
    std::vector<std::uint8_t> bytes(3 * 512 + 256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
    }
    const std::uint32_t unreadable[] = {1, 7};  // 7 is past the end: ignored
    MemorySectorSource source(bytes, unreadable);
    ASSERT_EQ(source.SectorCount(), 3u);

    SectorBuffer out;
    out.fill(0xAA);
    EXPECT_EQ(source.Read(2, out), SectorState::Good);
    EXPECT_EQ(out.front(), 3);
    EXPECT_EQ(out.back(), 3);
    for (const std::uint32_t sector : {1u, 3u, 0xFFFFFFFFu}) {
        out.fill(0xAA);
        EXPECT_EQ(source.Read(sector, out), SectorState::Unreadable) << sector;
        EXPECT_EQ(out, SectorBuffer{}) << "a sector not read is all zero";
    }
    source.SetState(0, SectorState::NotYetRead);
    source.SetState(1, SectorState::Good);
    EXPECT_EQ(source.Read(0, out), SectorState::NotYetRead);
    EXPECT_EQ(source.Read(1, out), SectorState::Good);
    EXPECT_EQ(out.front(), 2);
}

}  // namespace
}  // namespace pelidor::fat
