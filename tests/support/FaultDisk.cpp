/*
 * Builds a disk with chosen faults by running the pelidor-faultfs program over an image file and,
 * on request, attaching a loop device to the file it exposes. The constructor turns the fault
 * lists into command line options, mounts first and attaches second; the destructor goes the other
 * way, since the mount stays busy while the loop device holds its file. Setup failures are kept as
 * text in error_ and not thrown. The fixture logs its requests to a file, which is parsed afresh
 * whenever a test asks what was read or written.
 */
#include "FaultDisk.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "FatTools.h"

namespace pelidor::test {

namespace {

// Joins with commas and no spaces, so {3, 7} gives "3,7" and the list stays one word on the
// command line.
std::string SectorList(const std::vector<std::uint32_t>& sectors) {
    std::string list;
    for (const auto s : sectors) {
        list += (list.empty() ? "" : ",") + std::to_string(s);
    }
    return list;
}

// Gives an empty string when the file is missing or empty.
std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::string FaultDiskUnavailable() {
#ifndef PELIDOR_FAULTFS_PATH
    return "pelidor-faultfs was not built (libfuse3 was not found)";
#else
    if (geteuid() != 0) {
        return "a fault disk needs root (FUSE mount and loop devices)";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "/dev/fuse is not available";
    }
    if (!HaveProgram("fusermount3") || !HaveProgram("losetup")) {
        return "fusermount3 and losetup are needed";
    }
    // /dev/fuse may be there while mounting is not allowed (a container without the right):
    // one trial mount for the whole test program.
    static const std::string refusal = [] {
        // Runs once, at the first call that gets this far. The FaultDisk constructor calls this
        // function only in a build without the fixture; calling it here too would re-enter this
        // initializer. scratch is declared before the trial, so the unmount comes before the
        // folder is removed.
        TempDir scratch;
        WriteAll(scratch / "trial.img", std::vector<std::uint8_t>(512));
        const FaultDisk trial(scratch / "trial.img", SectorFaults{});
        return trial.ok() ? std::string() : trial.error();
    }();
    return refusal;
#endif
}

FaultDisk::FaultDisk(const std::filesystem::path& backing, const SectorFaults& faults,
                     Loop loop)
    : mount_(dir_ / "mnt"), log_(dir_ / "requests.log") {
#ifndef PELIDOR_FAULTFS_PATH
    (void)backing;
    (void)faults;
    (void)loop;
    error_ = FaultDiskUnavailable();
#else
    std::filesystem::create_directory(mount_);
    std::string command = Quote(PELIDOR_FAULTFS_PATH) + " --log " + Quote(log_.string());
    if (!faults.bad.empty()) {
        command += " --bad " + SectorList(faults.bad);
    }
    if (!faults.weak.empty()) {
        // With weak sectors 5 and 6 and weakFailures 2 this adds "--weak 5,6:2": one count for the
        // whole list.
        command += " --weak " + SectorList(faults.weak) + ":" + std::to_string(faults.weakFailures);
    }
    if (!faults.lostWrites.empty()) {
        command += " --lose-write " + SectorList(faults.lostWrites);
    }
    if (faults.removeAfterReads) {
        command += " --remove-after " + std::to_string(*faults.removeAfterReads);
    }
    // The fixture puts itself in the background once the mount is in place.
    const auto err = dir_ / "faultfs.err";
    command += " " + Quote(std::filesystem::absolute(backing).string()) + " " +
               Quote(mount_.string()) + " 2>" + Quote(err.string());
    if (RunCommand(command) != 0) {
        error_ = "pelidor-faultfs did not mount: " + FirstLine(err);
        return;
    }
    // Set before the loop device is tried, so the destructor unmounts even when attaching fails.
    // After a failed mount it stays false and there is nothing to undo.
    mounted_ = true;
    if (loop != Loop::kNone) {
        loop_.emplace(file(), loop == Loop::kReadOnly);
        if (!loop_->ok()) {
            error_ = loop_->error();
        }
    }
#endif
}

LoopDevice::LoopDevice(const std::filesystem::path& file, bool readOnly) {
    TempDir scratch;
    const auto out = scratch / "loop";
    // Both output streams go to one file, so its first line is the device name on success and the
    // error text on failure.
    if (RunCommand(std::string("losetup -f --show ") + (readOnly ? "-r " : "") +
                   Quote(file.string()) + " >" + Quote(out.string()) + " 2>&1") != 0) {
        error_ = "no loop device could be attached: " + FirstLine(out);
        return;
    }
    path_ = FirstLine(out);
}

LoopDevice::~LoopDevice() {
    if (!path_.empty()) {
        RunCommand("losetup -d " + Quote(path_) + " 2>/dev/null");
    }
}

FaultDisk::~FaultDisk() {
    // Members are destroyed only after this body has run, so the loop device has to be detached by
    // hand before the unmount below.
    loop_.reset();
    if (!mounted_) {
        return;
    }
    // A loop device lets go of its file a moment after it is detached: until then the mount
    // is busy. After that, a lazy unmount so a test never leaves a mount behind.
    const std::string target = Quote(mount_.string());
    const std::string errors = Quote((dir_ / "unmount.err").string());
    // 250 tries with 20 ms between them allow about 5 seconds, plus the time the commands take.
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (RunCommand("fusermount3 -u " + target + " 2>>" + errors) == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // umount -l runs only if the lazy fusermount3 fails, and the message appears only if both do.
    if (RunCommand("fusermount3 -uz " + target + " 2>>" + errors) != 0 &&
        RunCommand("umount -l " + target + " 2>>" + errors) != 0) {
        std::fprintf(stderr, "FaultDisk: %s stays mounted: %s\n", mount_.c_str(),
                     FirstLine(dir_ / "unmount.err").c_str());
    }
}

std::vector<DiskRequest> FaultDisk::Requests() const {
    std::vector<DiskRequest> requests;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string op;
        DiskRequest r;
        // A log line holds operation, offset, length and result, such as "read 1024 512 ok". Lines
        // that do not parse, or that name another operation, are left out.
        if (fields >> op >> r.offset >> r.length >> r.result && (op == "read" || op == "write")) {
            r.write = op == "write";
            requests.push_back(r);
        }
    }
    return requests;
}

std::set<std::uint32_t> FaultDisk::SectorsRead() const {
    std::set<std::uint32_t> sectors;
    for (const auto& r : Requests()) {
        // Counts a sector even if only part of it was read: offset 700 and length 400 end at 1100,
        // which gives sectors 1 and 2. Failed reads count too, as the result is not looked at;
        // writes end the loop at once.
        for (std::uint64_t s = r.offset / 512; !r.write && s * 512 < r.offset + r.length; ++s) {
            sectors.insert(static_cast<std::uint32_t>(s));
        }
    }
    return sectors;
}

}  // namespace pelidor::test
