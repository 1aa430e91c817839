/*
 * Builds JSON text by appending to strings, one decoded character or one record at a time. The run
 * writer passes its path and its descriptive text through the string writer, so file names holding
 * quotes or control characters cannot break the object.
 */
#include "engine/JsonText.h"

#include "fat/FatVolume.h"
#include "image/Windows1252.h"

namespace pelidor {

std::string JsonString(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // DecodeUtf8 moves `i` on, which is why the loop has no increment of its own; a negative
        // result marks invalid input.
        const long cp = DecodeUtf8(text, i);
        const char32_t c = cp < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(cp);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            AppendUtf8(out, c);
        }
    }
    return out + "\"";
}

std::string SectorRunJson(const fat::SectorRun& run) {
    const fat::OwnerKind kind = run.first.kind;
    const bool named = kind == fat::OwnerKind::File || kind == fat::OwnerKind::FileSlack ||
                       kind == fat::OwnerKind::Folder;
    // Slack has a path but no byte range, so its two byte fields are null.
    const bool bytes = kind == fat::OwnerKind::File;
    return std::string("{\"kind\": \"") + fat::OwnerKindName(kind) + "\", \"path\": " +
           (named ? JsonString(run.first.path) : "null") + ", \"first-byte\": " +
           (bytes ? std::to_string(run.first.firstByte) : "null") + ", \"last-byte\": " +
           (bytes ? std::to_string(run.last.endByte - 1) : "null") +
           ", \"first-sector\": " + std::to_string(run.firstSector) +
           ", \"last-sector\": " + std::to_string(run.lastSector) +
           ", \"sectors\": " + std::to_string(run.lastSector - run.firstSector + 1) +
           ", \"text\": " + JsonString(run.text) + "}";
}


}  // namespace pelidor
