#include "drive/FatFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "image/Windows1252.h"

namespace pelidor {
namespace {

void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// A boot program for a disk that holds no system: it says so and restarts after a key,
// instead of running whatever bytes happen to follow the BPB.
constexpr std::array<std::uint8_t, 33> kBootProgram{
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 7C00h
    0xFB,              // sti
    0x31, 0xDB,        // xor bx, bx
    0xBE, 0x5F, 0x7C,  // mov si, 7C5Fh (the message)
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x06,        // jz wait
    0xB4, 0x0E,        // mov ah, 0Eh
    0xCD, 0x10,        // int 10h
    0xEB, 0xF5,        // jmp next
    0x31, 0xC0,        // wait: xor ax, ax
    0xCD, 0x16,        // int 16h
    0xCD, 0x19,        // int 19h
};
constexpr std::size_t kBootProgramAt = 0x3E;
constexpr std::string_view kBootMessage =
    "This disk is not bootable.\r\nInsert a system disk and press a key.\r\n";

}  // namespace

std::uint32_t SystemAreaSectors(const MediaEntry& media) {
    return media.Fat.SystemAreaSectors();
}

std::optional<std::string> NormaliseVolumeLabel(const std::string& label, std::string* error) {
    std::string trimmed = label;
    while (!trimmed.empty() && trimmed.back() == ' ') {
        trimmed.pop_back();
    }
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const auto refuse = [error](const std::string& message) -> std::optional<std::string> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const auto characters = std::count_if(trimmed.begin(), trimmed.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (characters > 11) {
        return refuse("A volume label has at most 11 characters.");
    }
    // Only ASCII is stored: fsck.fat and mkfs.fat take any byte above 0x7F in a label for an
    // invalid one (and fsck.fat -a removes it), and UTF-8 bytes would read as other letters in
    // the code page of every system that lists the disk.
    std::string stored;
    constexpr std::string_view kForbidden = "*?.,;:/\\|+=<>[]\"";
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::size_t start = i;
        const long cp = DecodeUtf8(trimmed, i);
        if (cp < 0) {
            return refuse("A volume label must be UTF-8 text.");
        }
        const std::string typed = trimmed.substr(start, i - start);
        if (cp >= 0x80) {
            return refuse("A volume label cannot hold the character \"" + typed +
                          "\": only ASCII characters are read back alike by every system.");
        }
        if (cp < 0x20 || cp == 0x7F ||
            kForbidden.find(static_cast<char>(cp)) != std::string_view::npos) {
            return refuse("A volume label cannot hold the character \"" + typed + "\".");
        }
        stored += static_cast<char>(std::toupper(static_cast<int>(cp)));
    }
    stored.resize(11, ' ');
    return stored;
}

std::vector<std::uint8_t> BuildFat12SystemArea(const MediaEntry& media, const std::string& label11,
                                               std::uint32_t volumeSerial) {
    const FatDefaults& fat = media.Fat;
    const Geometry& g = media.DiskGeometry;
    std::vector<std::uint8_t> b(SystemAreaSectors(media) * kSectorSize, 0);
    const std::uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(b.data(), jump, 3);
    std::memcpy(b.data() + 3, "MSDOS5.0", 8);  // the OEM name older systems expect
    Put16(b, 11, kSectorSize);
    b[13] = media.SectorsPerCluster;
    Put16(b, 14, FatDefaults::kReservedSectors);  // the boot sector
    b[16] = static_cast<std::uint8_t>(FatDefaults::kFats);
    Put16(b, 17, fat.rootEntries);
    Put16(b, 19, media.SectorCount);
    b[21] = fat.mediaByte;
    Put16(b, 22, fat.sectorsPerFat);
    Put16(b, 24, g.sectorsPerTrack);
    Put16(b, 26, g.heads);
    b[38] = 0x29;  // extended boot signature: serial, label and type follow
    Put16(b, 39, volumeSerial & 0xFFFF);
    Put16(b, 41, volumeSerial >> 16);
    std::memcpy(b.data() + 43, label11.empty() ? "NO NAME    " : label11.c_str(), 11);
    std::memcpy(b.data() + 54, "FAT12   ", 8);
    std::copy(kBootProgram.begin(), kBootProgram.end(), b.begin() + kBootProgramAt);
    std::copy(kBootMessage.begin(), kBootMessage.end(),
              b.begin() + kBootProgramAt + kBootProgram.size());
    b[510] = 0x55;
    b[511] = 0xAA;
    for (unsigned copy = 0; copy < FatDefaults::kFats; ++copy) {
        const std::size_t at =
            (FatDefaults::kReservedSectors + copy * fat.sectorsPerFat) * kSectorSize;
        b[at] = fat.mediaByte;  // cluster 0 holds the media byte, cluster 1 the end mark
        b[at + 1] = 0xFF;
        b[at + 2] = 0xFF;
    }
    if (!label11.empty()) {
        const std::size_t root = std::size_t{fat.RootDirectorySector()} * kSectorSize;
        std::memcpy(b.data() + root, label11.data(), 11);
        b[root + 11] = 0x08;  // volume label
    }
    return b;
}

}  // namespace pelidor
