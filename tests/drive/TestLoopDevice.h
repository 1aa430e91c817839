// A loop device over a file for the length of one test: a real block device, the same code
// path as /dev/fd0. Needs root and losetup; path() is empty when none could be set up.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/TempDir.h"

namespace pelidor::test {

class LoopDevice {
public:
    // `readOnly`: losetup -r, a write-protected block device.
    explicit LoopDevice(const std::filesystem::path& file, bool readOnly = false) {
#ifndef _WIN32
        if (::geteuid() != 0 || !HaveProgram("losetup")) {
            return;
        }
        const std::string cmd = std::string("losetup -f --show ") + (readOnly ? "-r " : "") +
                                "'" + file.string() + "' 2>/dev/null";
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, f) != nullptr) {
                path_ = line;
                while (!path_.empty() && (path_.back() == '\n' || path_.back() == ' ')) {
                    path_.pop_back();
                }
            }
            ::pclose(f);
        }
#else
        (void)file;
        (void)readOnly;
#endif
    }
    ~LoopDevice() {
        if (!path_.empty()) {
            RunCommand("losetup -d " + path_);
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace pelidor::test
