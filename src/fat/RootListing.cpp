/*
 * Turns the raw bytes of a root directory into entries and composes the text line shown for each.
 * ListRootEntries picks one of two walks: the image walk jumps by the count in a long-name slot
 * and reads the name backwards from the short entry, while the drive walk feeds entries one by one
 * to a decoder that keeps the state between them. Both stop at the end marker or when less than a
 * whole entry is left.
 */
#include "fat/RootListing.h"

#include <vector>

namespace pelidor::fat {
namespace {

// The image listing's walk. Every read goes through Byte(), which is only ever asked for
// offsets below the directory's end.
class PositionalWalk {
  public:
    explicit PositionalWalk(std::span<const std::uint8_t> directory) : dir_(directory) {
        out_.entries.reserve(dir_.size() / kEntryBytes);
    }

    RootEntries Walk() {
        std::size_t position = 0;
        while (HasEntry(position)) {
            const std::uint8_t first = Byte(position);
            const std::uint8_t attribute = Byte(position + entry::kAttributes);
            if (first == entry::kEndMarker) {
                break;
            }
            // Tested before the volume bit, because 0x0F contains that bit and a slot would
            // otherwise be skipped as a label.
            if (attribute == kAttrLongName) {
                position = LongNameStep(position);
                // Counts steps, not entries: three slots and their short entry, taken in one jump,
                // add 1.
                ++out_.handled;
            } else if ((attribute & kAttrVolume) != 0) {
                position += kEntryBytes;
            } else {
                position = ShortStep(position);
                ++out_.handled;
            }
        }
        // A member is not moved implicitly on return; the move empties out_, so a walk object
        // serves one call.
        return std::move(out_);
    }

  private:
    // Whether a whole entry starts at `offset`.
    bool HasEntry(std::size_t offset) const {
        // The first test keeps the unsigned subtraction from wrapping. With 40 bytes, offset 32
        // leaves 8 and is refused.
        return offset < dir_.size() && dir_.size() - offset >= kEntryBytes;
    }
    std::uint8_t Byte(std::size_t offset) const { return dir_[offset]; }
    std::span<const std::uint8_t> EntryAt(std::size_t offset) const {
        return dir_.subspan(offset, kEntryBytes);
    }

    std::size_t ShortStep(std::size_t offset) {
        const std::uint8_t first = Byte(offset);
        if (first != entry::kDeleted && first != entry::kDot) {
            DirEntry d = EntryFields(EntryAt(offset));
            d.shortName = ShortEntryName(EntryAt(offset), kImageShortNames);
            d.name = d.shortName;
            out_.entries.push_back(std::move(d));
        }
        return offset + kEntryBytes;
    }

    // Always returns a position after `offset`, so the walk advances; a chain whose short
    // entry would lie past the directory lists nothing and ends the walk.
    std::size_t LongNameStep(std::size_t offset) {
        // The mask drops the flag bits: 0x43 gives 3, so with the slot at offset 0 the short entry
        // is expected at 96 and the name is read from 64, 32, then 0.
        const std::size_t count = Byte(offset) & slot::kOrdinalBits;
        const std::size_t next = offset + kEntryBytes;
        if (count == 0) {
            return next;  // an ordinal of 0 names no chain
        }
        if (HasEntry(next) && Byte(next) == entry::kDeleted) {
            return next;  // part of a deleted chain
        }
        const std::size_t target = offset + kEntryBytes * count;
        if (!HasEntry(target)) {
            return dir_.size();
        }
        const std::uint8_t attribute = Byte(target + entry::kAttributes);
        if (attribute == kAttrLongName) {
            // Another slot lies where the short entry was expected; the walk resumes on it as the
            // start of a new chain.
            return target;
        }
        if ((attribute & kAttrFolder) != 0 || (attribute & kAttrVolume) == 0) {
            AddLongNamed(target, count);
        }
        return target + kEntryBytes;
    }

    // The `count` entries before `target` (all inside: the caller checked both ends) hold
    // the name, the one next to `target` its first part.
    void AddLongNamed(std::size_t target, std::size_t count) {
        std::vector<char16_t> units;
        units.reserve(kMaxImageLongNameUnits);
        bool ended = false;
        for (std::size_t k = 1; k <= count && !ended; ++k) {
            const auto slotEntry = EntryAt(target - k * kEntryBytes);
            for (std::size_t u = 0; u < slot::kUnits; ++u) {
                const char16_t unit = SlotUnit(slotEntry, u);
                // Checked before the push, so the 255 units reserved are never exceeded. A name
                // that fills its last slot has no 0 and ends with the count instead.
                if (unit == 0 || units.size() == kMaxImageLongNameUnits) {
                    ended = true;
                    break;
                }
                units.push_back(unit);
            }
        }
        DirEntry d = EntryFields(EntryAt(target));
        d.shortName = ShortEntryName(EntryAt(target), kImageShortNames);
        // Converted only once all units are gathered, so a surrogate pair split across two slots
        // arrives together.
        AppendUtf16Name(d.name, units, NameUse::Name);
        out_.entries.push_back(std::move(d));
    }

    std::span<const std::uint8_t> dir_;
    RootEntries out_;
};

RootEntries CheckedWalk(std::span<const std::uint8_t> directory) {
    RootEntries out;
    out.entries.reserve(directory.size() / kEntryBytes);
    EntryDecoder decoder(kDriveShortNames, NameUse::Unfiltered);
    // `at` grows only after a whole entry was available, so it never passes the size and the
    // subtraction cannot wrap.
    for (std::size_t at = 0; directory.size() - at >= kEntryBytes; at += kEntryBytes) {
        EntryDecoder::Step step = decoder.Next(directory.subspan(at, kEntryBytes));
        if (step.kind == EntryDecoder::Kind::End) {
            break;
        }
        if (step.kind == EntryDecoder::Kind::Entry) {
            out.entries.push_back(std::move(step.entry));
        }
    }
    out.handled = static_cast<int>(out.entries.size());
    return out;
}

}  // namespace

RootEntries ListRootEntries(std::span<const std::uint8_t> directory, ListingPolicy policy) {
    return policy == ListingPolicy::Image ? PositionalWalk(directory).Walk()
                                          : CheckedWalk(directory);
}

std::string ListLine(std::string name, std::uint32_t attributes, ListingPolicy policy) {
    std::string line;
    if (policy == ListingPolicy::Image) {
        line = std::move(name);
        if ((attributes & kAttrFolder) != 0) {
            line += kImageFolderSuffix;
        }
    } else {
        AppendUtf8Name(line, name);
        // Compares the whole word, so a hidden folder (0x12) gets no suffix here but does in the
        // image listing.
        if (attributes == kPlainFolderAttributes) {
            line += kDriveFolderSuffix;
        }
    }
    return line;
}

}  // namespace pelidor::fat
