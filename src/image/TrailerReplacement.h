// The decision of StripDescription and RewriteDescription (Description.h), made on an image
// file already in memory: what the file becomes, or why it stays as it is. The path functions
// read and lock the file and write what this decides; a caller that holds the bytes (a fuzz
// target) can check the decision without touching a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "image/Description.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"

namespace pelidor {

// What an image file becomes when its trailer is replaced by `newTrailer` (a
// MakeDescriptionTrailer; empty for none): the whole decision of StripDescription and
// RewriteDescription, made on the file as read (`contents`, and `check` = CheckImage of it).
// Refused, with the user's message naming `imagePath`, when the image is not valid or, with
// `mustHaveTrailer`, has no trailer. Otherwise `Changed` tells whether the file changes, and
// Parts() are its new bytes: the header and payload as they were, then `newTrailer`.
struct TrailerReplacement {
    DescriptionResult Result;
    bool Changed = false;
    std::array<std::uint8_t, kHeaderSize> Header{};
    std::span<const std::uint8_t> Payload;  // points into `contents`
    std::span<const std::uint8_t> Trailer;  // points at `newTrailer`

    std::vector<std::span<const std::uint8_t>> Parts() const {
        return {std::span<const std::uint8_t>(Header), Payload, Trailer};
    }
};
TrailerReplacement ReplaceTrailerOf(const ImageFileContents& contents, const ImageCheck& check,
                                    std::span<const std::uint8_t> newTrailer,
                                    bool mustHaveTrailer,
                                    const std::filesystem::path& imagePath);

}  // namespace pelidor
