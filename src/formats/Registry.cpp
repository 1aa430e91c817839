/*
 * Keeps the list of formats and chooses one from it by name, by extension or by content. Reading a
 * file goes through ProbeFile, which opens it, takes its size and first bytes and lets each format
 * judge them; ReadImageFile then turns the outcome into a reader or a message. The lookups walk
 * the same list from the front, so its order decides between formats that answer equally well. The
 * message builders walk it too, which keeps their texts in step with the formats registered.
 */
#include "formats/Registry.h"

#include "formats/imd/ImdFormat.h"
#include "formats/pld/PldFormat.h"
#include "formats/raw/RawFormat.h"
#include "formats/td0/Td0Format.h"
#include "formats/zip/ZipFormat.h"
#include "sys/FileRead.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace pelidor::formats {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for a negative value, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "A, B or C" of `items`.
template <typename Items>
std::string Listed(const Items& items) {
    std::string text;
    std::size_t i = 0;
    for (const auto& item : items) {
        // With three items, the second (i = 1) gets ", " before it and the third (i = 2, and 2 + 1
        // == 3) gets " or ". A single item stands alone, and no items give an empty text.
        text += i == 0 ? "" : i + 1 == std::size(items) ? " or " : ", ";
        text += item;
        ++i;
    }
    return text;
}

}  // namespace

std::span<const ImageFormat* const> ImageFormats() {
    // Built on the first call and kept for the life of the program, so the returned span stays
    // valid. Moving an entry changes which format wins a tie.
    static const std::array<const ImageFormat*, 5> formats{
        &PldFormat(), &RawFormat(), &ImdFormat(), &Td0Format(), &ZipFormat()};
    return formats;
}

const ImageFormat* FormatByName(std::string_view name) {
    for (const ImageFormat* format : ImageFormats()) {
        if (format->Name() == name) {
            return format;
        }
    }
    return nullptr;
}

const ImageFormat* FormatForPath(const std::filesystem::path& path) {
    // extension() keeps the dot, as Extensions() does, so a name ending in "disk.IMG" is looked up
    // as ".img". Extensions() must be lower case already, since only the path's side is lowered.
    const std::string extension = Lower(path.extension().string());
    for (const ImageFormat* format : ImageFormats()) {
        const auto extensions = format->Extensions();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            return format;
        }
    }
    return nullptr;
}

const ImageFormat* ProbeFormat(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    const ImageFormat* best = nullptr;
    ProbeMatch bestMatch = ProbeMatch::None;
    for (const ImageFormat* format : ImageFormats()) {
        const ProbeMatch match = format->Probe(head, fileSize);
        // Strictly greater, so a later format with an equal match does not displace an earlier
        // one, while a Signature does displace an earlier Size. This relies on ProbeMatch being
        // declared from weakest to strongest. Starting from None means a format that answers None
        // is never chosen.
        if (match > bestMatch) {
            best = format;
            bestMatch = match;
        }
    }
    return best;
}

std::string WrittenExtensionsText() {
    std::string text;
    for (const ImageFormat* format : ImageFormats()) {
        if (!format->Writes()) {
            continue;
        }
        // The test is on the text and not on a position in the list, so skipping a read-only
        // format at the front leaves no stray comma.
        text += text.empty() ? "" : ", ";
        text += Listed(format->Extensions()) + " (" + std::string(format->Kind()) + ")";
    }
    return text;
}

std::string NoFormatMessage(const std::string& name, std::uint64_t fileSize) {
    std::string text =
        name + " is none of the image formats (" + std::to_string(fileSize) + " bytes):";
    // The first format follows the colon after a space; the later ones are set apart by "; ",
    // since a rule may hold commas of its own.
    const char* separator = " ";
    for (const ImageFormat* format : ImageFormats()) {
        text += separator + std::string(format->Kind()) + " (" + Listed(format->Extensions()) +
                ") " + format->ProbeRule();
        separator = "; ";
    }
    return text + ".";
}

ProbedFile ProbeFile(const std::filesystem::path& path) {
    ProbedFile probed;
    std::string notRegular;
    probed.file.reset(OpenRegularFile(path, notRegular));
    if (probed.file == nullptr) {
        probed.status = notRegular.empty() ? ImageReadStatus::CannotOpen : ImageReadStatus::NotAFile;
        return probed;
    }
    const auto size = sys::OpenFileSize(probed.file.get());
    if (size) {
        // A file of 300 bytes gets a head of 300, one of 2000 gets 512; the read below asks for
        // exactly this many.
        probed.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, kProbeBytes)));
    }
    // A failure of either step drops the file and the head again, so an open file goes with status
    // Ok only.
    if (!size || !sys::ReadFileAt(probed.file.get(), 0, probed.head.data(), probed.head.size())) {
        probed.file.reset();
        probed.head.clear();
        probed.status = ImageReadStatus::ReadError;
        return probed;
    }
    probed.status = ImageReadStatus::Ok;
    probed.size = *size;
    probed.format = ProbeFormat(probed.head, probed.size);
    return probed;
}

const ImageFormat* ProbeFileFormat(const std::filesystem::path& path, std::uint64_t* size) {
    // The file opened for the probe is closed when `probed` goes out of scope, so the caller gets
    // no handle.
    const ProbedFile probed = ProbeFile(path);
    if (probed.status != ImageReadStatus::Ok) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = probed.size;
    }
    return probed.format;
}

ReadResult ReadImageFile(const std::filesystem::path& path, const ImageFormat* fallback) {
    return ReadImageFile(ProbeFile(path), path, fallback);
}

ReadResult ReadImageFile(ProbedFile probed, const std::filesystem::path& path,
                         const ImageFormat* fallback) {
    // The status is checked first because size and format are filled in only when it is Ok; a null
    // format would otherwise be taken for a file that no probe knows.
    if (probed.status != ImageReadStatus::Ok) {
        return {std::nullopt, {SayImageRead(probed.status, path.string())}};
    }
    const ImageFormat* reader = probed.format;
    if (reader == nullptr) {
        reader = FormatForPath(path);
    }
    if (reader == nullptr) {
        reader = fallback;
    }
    if (reader == nullptr) {
        return {std::nullopt, {NoFormatMessage(path.string(), probed.size)}};
    }
    probed.file.reset();
    return reader->Read(path);
}

}  // namespace pelidor::formats
