/*
 * Sorts directory entries into kinds one at a time and decodes those that stand for a file or
 * folder. EntryDecoder::Next gathers long-name slots in its collector from call to call, so
 * entries must arrive in their stored order.
 */
#include "fat/DirectoryEntry.h"

namespace pelidor::fat {

// Unpacks the bit fields; a time of 0xBF7D gives 23:59:58, its low five bits being 29 two-second
// steps.
FatDateTime DirEntry::Modified() const {
    FatDateTime t;
    t.year = 1980 + (date >> 9);
    t.month = (date >> 5) & 0x0F;
    t.day = date & 0x1F;
    t.hour = time >> 11;
    t.minute = (time >> 5) & 0x3F;
    t.second = (time & 0x1F) * 2;
    return t;
}

DirEntry EntryFields(std::span<const std::uint8_t> e) {
    DirEntry d;
    d.attributes = e[entry::kAttributes];
    d.size = Le32(e, entry::kSize);
    d.time = static_cast<std::uint16_t>(Le16(e, entry::kTime));
    d.date = static_cast<std::uint16_t>(Le16(e, entry::kDate));
    d.firstCluster = static_cast<std::uint16_t>(Le16(e, entry::kFirstCluster));
    return d;
}

EntryDecoder::Step EntryDecoder::Next(std::span<const std::uint8_t> e) {
    Step step;
    if (e[entry::kName] == entry::kEndMarker) {
        step.kind = Kind::End;
        return step;
    }
    // Forgets the slots gathered so far, so that they cannot be joined to a live entry after the
    // deleted one.
    if (e[entry::kName] == entry::kDeleted) {
        collector_.Reset();
        step.kind = Kind::Skipped;
        return step;
    }
    const std::uint8_t attributes = e[entry::kAttributes];
    // Tested before the volume bit, which a slot's attribute value also contains.
    if ((attributes & kAttrDefinedBits) == kAttrLongName) {
        collector_.AddSlot(e);
        step.kind = Kind::Skipped;
        return step;
    }
    std::string longName;
    // Taken before the volume test because Take also empties the collector: slots in front of a
    // label must not reach the next file.
    step.longName = collector_.Take(e, longName, longNames_);
    if ((attributes & kAttrVolume) != 0) {
        step.kind = Kind::VolumeLabel;
        return step;
    }
    step.kind = Kind::Entry;
    step.entry = EntryFields(e);
    step.entry.shortName = ShortEntryName(e, shortNames_);
    step.entry.name = step.longName == LongNameCollector::Match::Good ? std::move(longName)
                                                                      : step.entry.shortName;
    return step;
}

}  // namespace pelidor::fat
