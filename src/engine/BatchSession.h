// Batch imaging, disk after disk into one folder: the session that pelidor-cli's save --batch
// and the window's File > Batch Save... both run. The front ends decide how a disk is asked
// for and how the wait looks; everything a batch writes is decided here.
//
// A session, once opened (BatchSession::Open), has TEMPLATE's folder (made when missing) and
// its log, opened to append to. For each disk:
//   StartDisk(note)  stamps the disk's start;
//   SaveDisk(...)    saves the disk whose medium the front end detected, first under a hidden
//                    name in the folder (".pelidor-batch-PID.pld"); its volume label is read
//                    from the saved sectors, and the file is then given the first name TEMPLATE
//                    yields that does not exist yet, never replacing a file (an existing name
//                    moves the counter on). A damaged disk gets IMAGE.map beside its image, a
//                    ddrescue map whose '-' sectors are those that could not be read; with
//                    records on, IMAGE.dfxml is written beside it too;
//   NotSaved(reason) logs a disk that was not saved, and why.
// Each disk, saved or not, is one JSON line appended to the log and flushed to the disk
// (BatchLogLine says its members). Between two disks the front end waits for another disk:
// TakeFingerprint and DiskChangeWatch tell when the medium changed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Message.h"
#include "drive/Platform.h"
#include "engine/FilesHit.h"
#include "engine/TransferState.h"
#include "engine/UserPort.h"

namespace pelidor {

// TEMPLATE's fields: {n} the counter (1, 2, ...), {n:0W} the counter with W digits at least
// (W 1..9; {n:03} gives 001), {label} the volume label made safe for a file name
// (SafeFileLabel), {date} today as YYYY-MM-DD. Anything else in braces is refused.
struct BatchFields {
    unsigned counter = 1;
    std::string label;  // already made safe
    std::string date;   // YYYY-MM-DD
};

// TEMPLATE with its fields filled in; nullopt with `error` set when it holds an unknown or
// unfinished field.
std::optional<std::string> ExpandBatchTemplate(const std::string& templ, const BatchFields& fields,
                                               std::string* error = nullptr);

// Why TEMPLATE cannot name a batch's files, or empty when it can: it must hold a valid
// counter field ({n} or {n:0W}) in its file name, and no field in its folder.
std::string BatchTemplateProblem(const std::string& templ);

// A volume label (UTF-8) as a part of a file name: letters, digits, '-', '_' and '.' kept,
// every other character (a blank, a slash, a non-ASCII letter, a control character) as one '_',
// no '.' at the start (no hidden files, no ".."); "nolabel" for an empty label.
std::string SafeFileLabel(const std::string& label);

// The counter a batch starts at in `folder` for TEMPLATE's file name `name`: one after the
// highest counter of a file there whose name TEMPLATE could have given (its other fields
// matching anything), 1 when there is none.
unsigned FirstFreeCounter(const std::string& folder, const std::string& name);

// The log a batch writes when none is named: TEMPLATE's folder / pelidor-batch.jsonl.
std::string DefaultBatchLog(const std::string& templ);

// What tells one disk in the drive from the next.
struct MediumFingerprint {
    bool present = false;
    std::uint64_t bytes = 0;
    std::array<std::uint8_t, 512> first{};  // sector 0
    // A virtual drive file: the file itself (replaced, rewritten).
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0;

    bool operator==(const MediumFingerprint&) const = default;
};

// Looks at the disk in `drive` now (opened afresh: the caller lets go of a device it shares
// first); `device` is the file or device the drive maps to, when known.
MediumFingerprint TakeFingerprint(const platform::Drive& drive, const std::string& device);

// How often a front end looks at the drive while the next disk is awaited.
inline constexpr int kDiskPollMilliseconds = 500;

// Tells when the disk saved last has been changed: the drive has shown no disk since and now
// shows one, or it shows a disk that differs from it.
class DiskChangeWatch {
  public:
    explicit DiskChangeWatch(MediumFingerprint saved) : saved_(saved) {}
    // Takes the look `now`; true once another disk is in the drive.
    bool Changed(const MediumFingerprint& now);

  private:
    MediumFingerprint saved_;
    bool seenEmpty_ = false;
};

struct BatchSettings {
    std::string templ;        // TEMPLATE (ExpandBatchTemplate's fields)
    std::string log;          // the log file; empty: DefaultBatchLog(templ)
    std::string description;  // stored in every image, already Windows-1252
    std::string drive;        // as the user named it: "A:", "/dev/fd0", a virtual drive's path
    std::string device;       // the device or file the drive maps to; may be empty
    std::string program;      // the program and its version: "pelidor-cli 1.5.0"
    std::string command = "batch save";  // for the records and the maps
    unsigned start = 0;       // the first counter; 0: FirstFreeCounter of the folder
    bool record = true;       // IMAGE.dfxml beside each image
};

// One disk of a batch, as its log line gives it.
struct BatchDisk {
    bool saved = false;
    std::string reason;  // why it was not saved
    std::string image;   // the image's path as TEMPLATE gave it
    std::string mapPath;  // IMAGE.map when the disk had unreadable sectors, else empty
    std::string label;    // the volume label (UTF-8), empty when none
    std::string medium;   // the medium's name ("720KB 3.5 Disk")
    int mediaCode = 0;
    std::uint32_t sectors = 0;
    std::vector<std::uint32_t> unreadable;  // ascending
    FilesHit hit;                           // what the unreadable sectors held
    std::string sha256, md5, sha1;          // of the sectors; empty when they could not be hashed
    std::string started, ended;             // ISO 8601 UTC
    std::optional<std::string> note;
};

// The disk's log line, ended by a line feed: {"file", "label", "media", "sectors",
// "unreadable" (how many), "sha256", "md5", "unreadable-sectors" (their numbers),
// "files-hit" (SectorRunJson objects), "map", "note", "drive", "device", "started", "ended",
// "program"} for a saved disk; {"file": null, "saved": false, "reason", "note", "drive",
// "device", "started", "ended", "program"} for one that was not. Paths are relative to the
// log's folder (absolute only where there is no relative way, as another drive on Windows).
std::string BatchLogLine(const BatchDisk& disk, const BatchSettings& settings,
                         const std::string& logPath);

// Writes the record of a saved disk (IMAGE.dfxml); empty, or the message saying why not.
using BatchRecordWriter = std::function<std::string(const BatchSettings&, const BatchDisk&)>;
// A message for the user (a front end prints or shows it): the session's own words untyped,
// an image's read message as its reader said it.
using BatchTell = std::function<void(const Message&)>;

class BatchSession {
  public:
    // Opens a batch: TEMPLATE checked, the folder made when missing, the log opened (a FIFO
    // or a device refused, never waited on), the work of batches killed in this folder
    // finished or named to the user. nullptr with `error` set to the message; `usage` says
    // it is TEMPLATE that is wrong.
    static std::unique_ptr<BatchSession> Open(BatchSettings settings, BatchTell tell,
                                              BatchRecordWriter writeRecord, std::string& error,
                                              bool* usage = nullptr);
    ~BatchSession();
    BatchSession(const BatchSession&) = delete;
    BatchSession& operator=(const BatchSession&) = delete;

    // The next disk begins: its start time, and the operator's note for it.
    void StartDisk(std::optional<std::string> note);
    // Saves the disk in `drive` as state.DetectedMedia (filled by the front end's detection),
    // names it and logs it. The disk as logged; on a cancel, a failure or an image that
    // cannot be named it is not saved (and the user has been told).
    BatchDisk SaveDisk(TransferState& state, UserPort& port, platform::Drive drive);
    // Logs the disk that StartDisk began as not saved, with `reason`, telling the user.
    BatchDisk NotSaved(const std::string& reason);

    // The batch cannot go on: its log cannot be written, an image could not be named.
    bool Stopped() const { return stopped_; }
    // Some disk was not saved, or its record not written.
    bool Failed() const { return failed_; }
    // Some disk had unreadable sectors.
    bool HadUnreadable() const { return unreadable_; }
    unsigned SavedCount() const { return savedCount_; }
    const std::string& LogPath() const { return settings_.log; }
    const BatchSettings& Settings() const { return settings_; }

  private:
    BatchSession(BatchSettings settings, BatchTell tell, BatchRecordWriter writeRecord);
    // Appends `line` to the log; a log that cannot be written stops the batch.
    void Log(const std::string& line);

    BatchSettings settings_;
    BatchTell tell_;
    BatchRecordWriter writeRecord_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_;
    std::filesystem::path folder_;  // TEMPLATE's folder, where the hidden images are
    unsigned counter_ = 1;
    unsigned savedCount_ = 0;
    bool failed_ = false;
    bool unreadable_ = false;
    bool stopped_ = false;
    BatchDisk current_;
};

// The present time, "2026-12-18T03:41:18Z".
std::string BatchNowUtc();

}  // namespace pelidor
