// The texts pelidor-cli prints: safe for a terminal, escaped for JSON, and descriptions
// converted between UTF-8 and the stored Windows-1252 with CR LF.
#include "cli/Cli.h"

#include <ostream>

#include "core/Geometry.h"
#include "image/Description.h"
#include "image/Windows1252.h"
#include "engine/FilesHit.h"

namespace pelidor::cli {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Each line break (CR LF, CR or LF) of `text` as `lineBreak`.
std::string WithLineBreaks(std::string_view text, std::string_view lineBreak) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += lineBreak;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII, most of what is printed, goes through as a run.
        std::size_t plain = i;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) {
            ++plain;
        }
        out.append(text, i, plain - i);
        i = plain;
        if (i < text.size()) {
            const long cp = DecodeUtf8(text, i);
            const char32_t c = cp < 0 ? kReplacement : static_cast<char32_t>(cp);
            AppendUtf8(out, IsControl(c) && c != '\t' && c != '\n' ? kReplacement : c);
        }
    }
    return out;
}

std::string SectorAddressJsonFields(const SectorAddress& address) {
    return "\"sector\": " + std::to_string(address.lba) +
           ", \"cylinder\": " + std::to_string(address.cylinder) +
           ", \"head\": " + std::to_string(address.head) +
           ", \"sector-in-track\": " + std::to_string(address.sector);
}

std::optional<std::string> DescriptionFromUtf8(std::string_view utf8, std::string& message) {
    Windows1252Refusal refusal;
    const auto bytes = Utf8ToWindows1252Exact(utf8, &refusal);
    if (!bytes) {
        message = "The description cannot be stored: " + Windows1252RefusalText(utf8, refusal);
        return std::nullopt;
    }
    std::string trimmed = TrimTrailingBreaks(WithLineBreaks(*bytes, "\r\n"));
    if (trimmed.size() > kMaxDescriptionLength) {
        message = kDescriptionTooLongMessage;
        return std::nullopt;
    }
    return trimmed;
}

std::string DescriptionToUtf8(std::string_view stored) {
    return WithLineBreaks(Windows1252ToUtf8(stored), "\n");
}

}  // namespace pelidor::cli

namespace pelidor::cli {

void PrintFilesHit(std::ostream& out, const FilesHit& hit) {
    for (const std::string& line : FilesHitText(hit)) {
        out << TerminalText(line) << '\n';
    }
}

}  // namespace pelidor::cli
