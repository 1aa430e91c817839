// The names of FAT directory entries as UTF-8, and the one place that says which characters
// of a name may reach a list line, a terminal or a path: 8.3 names (in a code page), volume
// labels, and VFAT long names (UTF-16 in slots before the short entry).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fat/FatDefinitions.h"

namespace pelidor::fat {

// The character shown in place of one that must not be shown (see NameUse).
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What a decoded text is for, and so which characters are not shown as they are:
//   Unfiltered  only what UTF-8 cannot hold becomes U+FFFD: surrogates and values past
//               U+10FFFF (a name as a system's file search reports it; its listing shows it
//               through AppendUtf8Name);
//   Text        also the C0 and C1 controls and DEL, so that damaged text can neither break a
//               line in two nor reach a terminal as an escape sequence (a media name);
//   Name        also, as "\uXXXX" (IsEscapedInName), what would make a name read as a path or
//               as another name: a name shown or written anywhere (the listings, the tree).
enum class NameUse : std::uint8_t { Unfiltered, Text, Name };

// Whether a name shows `cp` as "\uXXXX" (four upper-case hex digits): '/' and '\', which
// would split a path, and the bidirectional controls U+061C, U+200E, U+200F, U+202A-U+202E
// and U+2066-U+2069, which reorder what a screen shows ("x\u202Etxt.exe" shows as
// "xexe.txt"). The escape starts with '\', which is itself escaped, so it cannot be forged.
bool IsEscapedInName(char32_t cp);

// The code page an 8.3 name is read in: Windows-1252 (the window and the image listing, and
// the five bytes it leaves undefined come back as C1 controls) or code page 437 (as DOS and
// a Linux mount read a floppy).
enum class CodePage : std::uint8_t { Windows1252, Cp437 };

char32_t CodePageCharacter(std::uint8_t byte, CodePage page);

// Appends `cp` as UTF-8, as U+FFFD or as its escape, as `use` says.
void AppendNameCharacter(std::string& out, char32_t cp, NameUse use = NameUse::Name);

// Appends one byte read in `page`, as AppendNameCharacter does.
void AppendCodePageCharacter(std::string& out, std::uint8_t byte, CodePage page, NameUse use);

// Appends UTF-16 code units, pairing surrogates (an unpaired one becomes U+FFFD); every unit
// given is part of the text (the caller has already stopped at a terminating zero).
void AppendUtf16Name(std::string& out, std::span<const char16_t> units, NameUse use);

// Appends a name that is already UTF-8 (as a system's file search gives it) as a list line
// shows it, by the rules of NameUse::Name: each C0 control, DEL and C1 control replaced by
// U+FFFD, each character of IsEscapedInName escaped; other bytes are copied.
void AppendUtf8Name(std::string& out, std::string_view name);

// How an 8.3 name is spelt out.
struct ShortNameStyle {
    CodePage page = CodePage::Windows1252;
    NameUse use = NameUse::Name;
    // true: the lower-case flags of byte 12 are honoured (ASCII letters only); the blanks
    // at the end of base and extension are dropped, inner ones kept.
    // false: no case flags; the first byte is always shown, every other blank is dropped,
    // and the extension is only looked at when its first byte is not blank.
    bool caseFlagsAndInnerBlanks = true;
};
// The tree reader's names (FatVolume, extract, list --recursive).
inline constexpr ShortNameStyle kTreeShortNames{};

// The 8.3 name of a short entry (at least 13 bytes): base and extension joined by '.' when
// the extension is shown; 0x05 as the first byte stands for 0xE5.
std::string ShortEntryName(std::span<const std::uint8_t> entry,
                           const ShortNameStyle& style = kTreeShortNames);

// The volume label of a volume-label entry: all 11 bytes of its name as one name (no '.'
// between base and extension, inner blanks kept), trailing blanks removed, bytes read as
// Windows-1252; no case flags.
std::string VolumeLabelName(std::span<const std::uint8_t> entry);

// The checksum of an 8.3 name (bytes 0-10 of the entry) that its long-name slots carry.
std::uint8_t ShortNameChecksum(std::span<const std::uint8_t> entry);

// Collects the long-name slots before a short entry, in the order they are stored. Feed every
// entry of a folder in turn; Take() at a short entry gives the long name that belongs to it.
class LongNameCollector {
  public:
    enum class Match { None, Good, BadChecksum };

    // A slot: starts a run at a slot with bit 0x40, continues it at the slot with the next
    // lower ordinal and the same checksum, and forgets it otherwise.
    void AddSlot(std::span<const std::uint8_t> slot);
    // Any other entry between slots (deleted, unreadable): the run is forgotten.
    void Reset() { expected_ = 0; }
    // At a short entry: whether a complete run stands before it and carries its checksum;
    // for Good, `name` receives the name (UTF-16 up to its 0x0000, as `use` lets it through).
    // The run is forgotten either way.
    Match Take(std::span<const std::uint8_t> shortEntry, std::string& name,
               NameUse use = NameUse::Name);

  private:
    std::array<char16_t, slot::kMaxSlots * slot::kUnits> units_{};
    int slots_ = 0;     // slots in the run, 1..slot::kMaxSlots
    int expected_ = 0;  // the ordinal of the next slot; -1 complete; 0 no run
    std::uint8_t checksum_ = 0;
};

}  // namespace pelidor::fat
