// pelidor-cli save DRIVE TEMPLATE --batch [--log FILE]: images disk after disk.
//
// For each disk: the medium is detected and the disk saved as `save` saves it, first under a
// hidden name in TEMPLATE's folder (".pelidor-batch-PID.pld"); its volume label is read from
// the saved sectors, and the file is then given the first name TEMPLATE yields that does not
// exist yet, never replacing a file (an existing name moves the counter on). One JSON line per
// saved disk is appended to the log and flushed. Then the next disk is asked for on standard
// error, and a line is read from standard input: Enter goes on, "q" (or the end of the input)
// stops. The batch waits until the medium changes (the drive reports no disk and then a disk,
// or another disk: its first sector, size, or for a virtual drive file the file itself,
// differ from the disk saved last) and saves it. Ctrl-C between disks stops the batch; Ctrl-C
// during a save ends the program as it ends a single save (no image is written for that disk).
#pragma once

#include <optional>
#include <string>

namespace pelidor::cli {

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

struct BatchOptions {
    std::string drive;
    std::string templ;
    std::string log;  // empty: TEMPLATE's folder / pelidor-batch.jsonl
    std::string description;
    std::string media;  // empty: each disk's boot sector names its medium; else every disk's
    unsigned start = 0;  // --start: the first counter; 0: after the highest in the folder
    bool record = true;  // IMAGE.dfxml beside each image (--no-record: false)
    std::optional<std::string> note;  // the operator's note in each record
};

// The counter a batch starts at in `folder` for TEMPLATE's file name `name`: one after the
// highest counter of a file there whose name TEMPLATE could have given (its other fields
// matching anything), 1 when there is none.
unsigned FirstFreeCounter(const std::string& folder, const std::string& name);

// Runs the batch (TEMPLATE's folder is made when it is missing); the exit status: 0 every disk saved whole, 3 some disk had unreadable
// sectors (listed on standard error after its summary), 1 a disk could not be saved or the
// batch could not start (the message says why), 2 a TEMPLATE that cannot name files.
int RunBatchSave(const BatchOptions& options);

}  // namespace pelidor::cli
