#include "FatTools.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support/TempDir.h"

namespace pelidor::test {

bool HaveFatTools() {
    return HaveProgram("mkfs.fat") && HaveProgram("mcopy") && HaveProgram("mdir") &&
           HaveProgram("mmd") && HaveProgram("mdel");
}

void WriteStampedFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    WriteAll(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::filesystem::last_write_time(file, kOddSecondStamp);
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

bool RunTool(const std::string& command, std::string* out) {
    const std::string full =
        "LANG=C.UTF-8 LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1000000000 " + command;
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (out != nullptr) {
            out->append(buffer.data(), n);
        }
    }
    return pclose(pipe) == 0;
}

std::vector<std::string> MdirLines(const std::string& image, const std::string& folderSuffix) {
    std::string text;
    std::vector<std::string> lines;
    if (!RunTool("mdir -a -b -i " + Quote(image), &text)) {
        return lines;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("::/", 0) != 0) {
            continue;
        }
        line.erase(0, 3);
        if (!line.empty() && line.back() == '/') {
            line.pop_back();
            line += folderSuffix;
        }
        lines.push_back(line);
    }
    return lines;
}

bool MakePeerDisk(const MediaEntry& media, const std::string& image) {
    const std::string data = image + ".data";
    WriteAll(data, {'h', 'i', '\n'});
    const std::string img = Quote(image);
    auto copy = [&](const std::string& name) {
        return RunTool("mcopy -i " + img + " " + Quote(data) + " " + Quote("::" + name));
    };
    bool ok = RunTool("mkfs.fat --invariant -n PELIDOR -C " + img + " " +
                      std::to_string(media.Bytes() / 1024) + " >/dev/null");
    for (const char* name :
         {"README.TXT", "MAKEFILE", "A long file name.text", "lower.txt", "Ādam.txt",
          "Αλφάβητο.txt", "Привет мир.doc", "gone with the wind.txt",
          "abcdefghijklmnopqrstuvwxyz0123456789 and a name longer than fifty characters.txt"}) {
        ok = ok && copy(name);
    }
    ok = ok && RunTool("mmd -i " + img + " ::DOCS " + Quote("::My Folder"));
    ok = ok && copy("My Folder/inner.txt");
    ok = ok && RunTool("mdel -i " + img + " " + Quote("::gone with the wind.txt"));
    ok = ok && copy("LAST.BIN");
    std::filesystem::remove(data);
    return ok;
}

}  // namespace pelidor::test
