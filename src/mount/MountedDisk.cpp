#include "mount/MountedDisk.h"

#include "fat/FatDefinitions.h"
#include "fat/SectorSource.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace pelidor::mount {

namespace {

constexpr std::uint8_t kKeptBits = fat::kAttrReadOnly | fat::kAttrHidden | fat::kAttrSystem;

// "/A/b" -> "/a/b": the key a path is found under (ASCII letters folded, no trailing '/').
std::string Folded(std::string_view path) {
    std::string key = "/";
    for (char c : path) {
        if (c == '/' && !key.empty() && key.back() == '/') {
            continue;
        }
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

// Splits "/A/B/name" into "/A/B" and "name".
std::pair<std::string, std::string> Split(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        return {"/", p};
    }
    return {slash == 0 ? std::string("/") : p.substr(0, slash), p.substr(slash + 1)};
}

std::string Joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// The entry's stored date and time read as local time, in seconds since 1970.
std::int64_t LocalSeconds(const fat::DirEntry& entry) {
    const fat::FatDateTime t = entry.Modified();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = std::max(t.month, 1) - 1;
    tm.tm_mday = std::max(t.day, 1);
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// The errno for the writer's refusal, by the sentence it gave (fat/FatWriter.cpp's texts);
// the changes check names, existence and folders first, so this is the last word.
int ErrnoOf(const fat::EditResult& r) {
    if (r.ok) {
        return 0;
    }
    const auto has = [&](std::string_view text) { return r.why.find(text) != std::string::npos; };
    if (has("no room") || has("is full") || has("cannot grow") || has("too large")) {
        return -ENOSPC;
    }
    if (has("its name has") || has("cannot be a name") || has("into itself")) {
        return -EINVAL;
    }
    if (has("already in the image")) {
        return -EEXIST;
    }
    if (has("not in the image")) {
        return -ENOENT;
    }
    if (has("not a folder")) {
        return -ENOTDIR;
    }
    return -EIO;
}

}  // namespace

std::optional<MountedDisk> MountedDisk::OpenReadOnly(std::vector<std::uint8_t> sectors,
                                                     std::vector<std::uint32_t> unreadable,
                                                     std::string* why) {
    MountedDisk disk;
    disk.bytes_ = std::move(sectors);
    disk.unreadable_.insert(unreadable.begin(), unreadable.end());
    if (!disk.Reload(why)) {
        return std::nullopt;
    }
    return disk;
}

std::optional<MountedDisk> MountedDisk::OpenWritable(fat::FatWriter writer, std::string* why) {
    MountedDisk disk;
    disk.writer_ = std::move(writer);
    if (!disk.Reload(why)) {
        return std::nullopt;
    }
    return disk;
}

std::span<const std::uint8_t> MountedDisk::Bytes() const {
    if (writer_) {
        return writer_->Bytes();
    }
    return bytes_;
}

bool MountedDisk::Reload(std::string* why) {
    const std::vector<std::uint32_t> unreadable(unreadable_.begin(), unreadable_.end());
    fat::MemorySectorSource source(Bytes(), unreadable);
    std::string reason;
    std::optional<fat::FatVolume> volume = fat::FatVolume::Open(source, &reason);
    if (!volume) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    }
    volume_ = std::move(volume);
    const fat::FatLayout& layout = volume_->Layout();
    free_ = 0;
    for (std::uint32_t cluster = 2; !writer_ && cluster < layout.clusterCount + 2; ++cluster) {
        if (volume_->OwnerOf(layout.ClusterSector(cluster)).kind == fat::OwnerKind::Free) {
            free_ += layout.ClusterBytes();
        }
    }
    const auto& entries = volume_->Entries();
    index_.clear();
    children_.assign(entries.size() + 1, {});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int parent = entries[i].parent;
        if (parent < -1 || parent >= static_cast<int>(i)) {
            continue;  // a parent comes before what it holds
        }
        // The first of two entries with one name is the one a path finds, as in DOS.
        if (index_.emplace(Folded(volume_->PathOf(static_cast<int>(i))), static_cast<int>(i))
                .second) {
            children_[static_cast<std::size_t>(parent + 1)].push_back(static_cast<int>(i));
        }
    }
    return true;
}

std::uint64_t MountedDisk::TotalBytes() const {
    return static_cast<std::uint64_t>(volume_->Layout().DataBytes());
}

std::uint64_t MountedDisk::FreeBytes() const {
    return writer_ ? writer_->FreeBytes() : free_;
}

std::optional<int> MountedDisk::Find(std::string_view path, int& err) const {
    const std::string key = Folded(path);
    if (key == "/") {
        return -1;
    }
    const auto found = index_.find(key);
    if (found == index_.end()) {
        err = -ENOENT;
        return std::nullopt;
    }
    return found->second;
}

NodeInfo MountedDisk::InfoOf(int index) const {
    NodeInfo info;
    if (index < 0) {
        info.folder = true;
        return info;
    }
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(index)];
    info.folder = e.IsFolder();
    info.readOnly = (e.attributes & fat::kAttrReadOnly) != 0;
    info.size = info.folder ? 0 : e.size;
    info.modified = LocalSeconds(e);
    return info;
}

int MountedDisk::Stat(std::string_view path, NodeInfo& info) const {
    int err = 0;
    const auto index = Find(path, err);
    if (!index) {
        return err;
    }
    info = InfoOf(*index);
    return 0;
}

int MountedDisk::List(std::string_view path,
                      std::vector<std::pair<std::string, NodeInfo>>& out) const {
    int err = 0;
    const auto index = Find(path, err);
    if (!index) {
        return err;
    }
    if (!InfoOf(*index).folder) {
        return -ENOTDIR;
    }
    out.clear();
    for (int child : children_[static_cast<std::size_t>(*index + 1)]) {
        out.emplace_back(volume_->Entries()[static_cast<std::size_t>(child)].name, InfoOf(child));
    }
    return 0;
}

int MountedDisk::Read(std::string_view path, std::uint64_t offset, std::size_t size,
                      std::vector<std::uint8_t>& out) const {
    int err = 0;
    const auto index = Find(path, err);
    if (!index) {
        return err;
    }
    if (*index < 0 || volume_->Entries()[static_cast<std::size_t>(*index)].IsFolder()) {
        return -EISDIR;
    }
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(*index)];
    out.clear();
    if (offset >= e.size) {
        return 0;
    }
    const std::uint64_t end = std::min<std::uint64_t>(e.size, offset + size);
    const std::uint64_t clusterBytes = volume_->Layout().ClusterBytes();
    const std::span<const std::uint8_t> bytes = Bytes();
    out.reserve(static_cast<std::size_t>(end - offset));
    for (std::uint64_t pos = offset; pos < end;) {
        const std::uint64_t nth = pos / clusterBytes;
        if (nth >= e.clusters.size()) {
            return -EIO;  // the chain was cut before this byte
        }
        const std::uint64_t inCluster = pos % clusterBytes;
        const std::uint32_t sector = volume_->Layout().ClusterSector(e.clusters[nth]) +
                                     static_cast<std::uint32_t>(inCluster / fat::kSectorBytes);
        const std::uint64_t inSector = inCluster % fat::kSectorBytes;
        const std::uint64_t first = std::uint64_t{sector} * fat::kSectorBytes;
        if (unreadable_.count(sector) != 0 || first + fat::kSectorBytes > bytes.size()) {
            return -EIO;
        }
        const std::uint64_t n = std::min<std::uint64_t>(fat::kSectorBytes - inSector, end - pos);
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(first + inSector);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
        pos += n;
    }
    return 0;
}

std::vector<std::uint8_t> MountedDisk::Contents(int index) const {
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(index)];
    std::vector<std::uint8_t> data;
    (void)Read(volume_->PathOf(index), 0, e.size, data);
    return data;
}

template <typename F>
int MountedDisk::Change(F&& change) {
    if (!writer_) {
        return -EROFS;
    }
    fat::FatWriter before = *writer_;
    if (const int err = change(); err != 0) {
        writer_ = std::move(before);
        return err;
    }
    if (!Reload(nullptr)) {
        writer_ = std::move(before);
        (void)Reload(nullptr);
        return -EIO;
    }
    ++changes_;
    return 0;
}

int MountedDisk::Rewrite(std::string_view path, int index, std::span<const std::uint8_t> data,
                         std::int64_t stamp) {
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(index)];
    const std::string folder = Split(path).first;
    const std::string name = e.name;
    const std::uint8_t kept = e.attributes & kKeptBits;
    return Change([&] {
        if (int err = ErrnoOf(writer_->AddFile(folder, name, data, fat::StampOf(stamp), true))) {
            return err;
        }
        if (kept == 0) {
            return 0;
        }
        return ErrnoOf(writer_->ChangeAttributes(Joined(folder, name), kept, 0));
    });
}

int MountedDisk::Changeable(std::string_view path, int& index) const {
    if (!writer_) {
        return -EROFS;
    }
    int err = 0;
    const auto found = Find(path, err);
    if (!found) {
        return err;
    }
    index = *found;
    return 0;
}

int MountedDisk::NewName(std::string_view path) const {
    if (!writer_) {
        return -EROFS;
    }
    int err = 0;
    if (Find(path, err)) {
        return -EEXIST;
    }
    const auto [folder, name] = Split(path);
    const auto parent = Find(folder, err);
    if (!parent) {
        return err;
    }
    if (!InfoOf(*parent).folder) {
        return -ENOTDIR;
    }
    return fat::CheckLongName(name).empty() ? 0 : -EINVAL;
}

int MountedDisk::FileContents(int index, std::vector<std::uint8_t>& contents) const {
    if (index < 0 || InfoOf(index).folder) {
        return -EISDIR;
    }
    contents = Contents(index);
    return contents.size() == InfoOf(index).size ? 0 : -EIO;
}

int MountedDisk::Create(std::string_view path, std::int64_t now) {
    if (const int err = NewName(path)) {
        return err;
    }
    // (A pair, not a structured binding: clang before 16 cannot capture those.)
    const auto folderAndName = Split(path);
    return Change([&] {
        return ErrnoOf(writer_->AddFile(folderAndName.first, folderAndName.second, {},
                                        fat::StampOf(now), false));
    });
}

int MountedDisk::MakeFolder(std::string_view path, std::int64_t now) {
    if (const int err = NewName(path)) {
        return err;
    }
    return Change([&] { return ErrnoOf(writer_->MakeFolder(path, fat::StampOf(now))); });
}

int MountedDisk::Write(std::string_view path, std::uint64_t offset,
                       std::span<const std::uint8_t> data, std::int64_t now) {
    int index = 0;
    std::vector<std::uint8_t> contents;
    if (const int err = Changeable(path, index)) {
        return err;
    }
    if (offset > TotalBytes() || data.size() > TotalBytes() - offset) {
        return -ENOSPC;
    }
    if (const int err = FileContents(index, contents)) {
        return err;
    }
    const std::size_t end = static_cast<std::size_t>(offset) + data.size();
    if (contents.size() < end) {
        contents.resize(end, 0);
    }
    std::copy(data.begin(), data.end(), contents.begin() + static_cast<std::ptrdiff_t>(offset));
    return Rewrite(path, index, contents, now);
}

int MountedDisk::Truncate(std::string_view path, std::uint64_t size, std::int64_t now) {
    int index = 0;
    std::vector<std::uint8_t> contents;
    if (const int err = Changeable(path, index)) {
        return err;
    }
    if (size > TotalBytes()) {
        return -ENOSPC;
    }
    if (const int err = FileContents(index, contents)) {
        return err;
    }
    contents.resize(static_cast<std::size_t>(size), 0);
    return Rewrite(path, index, contents, now);
}

int MountedDisk::Unlink(std::string_view path) {
    int index = 0;
    if (const int err = Changeable(path, index)) {
        return err;
    }
    if (InfoOf(index).folder) {
        return -EISDIR;
    }
    return Change([&] { return ErrnoOf(writer_->Delete(path, false)); });
}

int MountedDisk::RemoveFolder(std::string_view path) {
    int index = 0;
    if (const int err = Changeable(path, index)) {
        return err;
    }
    if (index < 0) {
        return -EBUSY;
    }
    if (!InfoOf(index).folder) {
        return -ENOTDIR;
    }
    if (!children_[static_cast<std::size_t>(index + 1)].empty()) {
        return -ENOTEMPTY;
    }
    return Change([&] { return ErrnoOf(writer_->Delete(path, true)); });
}

int MountedDisk::Rename(std::string_view from, std::string_view to) {
    int source = 0;
    if (const int err = Changeable(from, source)) {
        return err;
    }
    if (source < 0) {
        return -EBUSY;
    }
    int err = 0;
    const auto target = Find(to, err);
    if (!target || *target == source) {
        // A new name, or the same entry under another case.
        if (const int bad = target ? 0 : NewName(to)) {
            return bad;
        }
        return Change([&] { return ErrnoOf(writer_->Rename(from, to)); });
    }
    const bool sourceFolder = InfoOf(source).folder;
    const bool targetFolder = InfoOf(*target).folder;
    if (*target < 0) {
        return -EBUSY;
    }
    if (sourceFolder && !targetFolder) {
        return -ENOTDIR;
    }
    if (!sourceFolder && targetFolder) {
        return -EISDIR;
    }
    if (targetFolder && !children_[static_cast<std::size_t>(*target + 1)].empty()) {
        return -ENOTEMPTY;
    }
    return Change([&] {
        if (const int e = ErrnoOf(writer_->Delete(to, true))) {
            return e;
        }
        return ErrnoOf(writer_->Rename(from, to));
    });
}

int MountedDisk::SetModified(std::string_view path, std::int64_t modified) {
    int index = 0;
    if (const int err = Changeable(path, index)) {
        return err;
    }
    if (index < 0 || InfoOf(index).folder) {
        return 0;
    }
    const fat::FatEntry& e = volume_->Entries()[static_cast<std::size_t>(index)];
    const fat::FatStamp stamp = fat::StampOf(modified);
    if (stamp.date == e.date && stamp.time == e.time) {
        return 0;
    }
    std::vector<std::uint8_t> contents;
    if (const int err = FileContents(index, contents)) {
        return err;
    }
    return Rewrite(path, index, contents, modified);
}

int MountedDisk::SetReadOnly(std::string_view path, bool readOnly) {
    int index = 0;
    if (const int err = Changeable(path, index)) {
        return err;
    }
    if (index < 0 || InfoOf(index).readOnly == readOnly) {
        return 0;
    }
    return Change([&] {
        return ErrnoOf(readOnly ? writer_->ChangeAttributes(path, fat::kAttrReadOnly, 0)
                                : writer_->ChangeAttributes(path, 0, fat::kAttrReadOnly));
    });
}

}  // namespace pelidor::mount
