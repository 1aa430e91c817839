// A folder on exFAT, mounted through exfat-fuse over a loop device for the length of one test:
// a file system where neither hard links nor RENAME_NOREPLACE exist (link() fails with EPERM,
// renameat2 with EINVAL), as on the USB sticks and SMB shares people archive onto.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "drive/TestLoopDevice.h"
#include "support/TempDir.h"

namespace pelidor::test {

class ExfatFolder {
public:
    // Made inside `dir`; `missing` says what this machine lacks (a tool, root), and path()
    // is then empty.
    explicit ExfatFolder(const std::filesystem::path& dir) {
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (!HaveProgram(tool)) {
                missing_ = std::string(tool) + " is needed for a folder on exFAT";
                return;
            }
        }
        const std::filesystem::path image = dir / "exfat.img";
        mount_ = dir / "exfat";
        std::filesystem::create_directory(mount_);
        if (RunCommand("truncate -s 8M '" + image.string() + "' && mkfs.exfat '" +
                       image.string() + "' >/dev/null 2>&1") != 0) {
            missing_ = "mkfs.exfat failed";
            return;
        }
        loop_ = std::make_unique<LoopDevice>(image);
        if (loop_->path().empty()) {
            missing_ = "a loop device (root)";
            return;
        }
        if (RunCommand("mount.exfat-fuse " + loop_->path() + " '" + mount_.string() +
                       "' >/dev/null 2>&1") != 0) {
            missing_ = "mount.exfat-fuse failed (FUSE)";
            return;
        }
        mounted_ = true;
    }
    ~ExfatFolder() {
        if (mounted_) {
            RunCommand("umount '" + mount_.string() + "' 2>/dev/null || fusermount -u '" +
                       mount_.string() + "'");
        }
    }
    ExfatFolder(const ExfatFolder&) = delete;
    ExfatFolder& operator=(const ExfatFolder&) = delete;

    // The mounted folder; empty when none could be made.
    std::filesystem::path path() const { return mounted_ ? mount_ : std::filesystem::path(); }
    const std::string& missing() const { return missing_; }

private:
    std::filesystem::path mount_;
    std::unique_ptr<LoopDevice> loop_;
    bool mounted_ = false;
    std::string missing_;
};

}  // namespace pelidor::test
