// pelidor-cli save DRIVE TEMPLATE --batch [--log FILE]: images disk after disk.
//
// The batch session (engine/BatchSession) saves, names and logs each disk. Here: its summary
// line on standard output, the unreadable sectors on standard error; then the next disk is
// asked for on standard error, and a line is read from standard input: Enter goes on, "q" (or
// the end of the input) stops. The batch waits until the medium changes (DiskChangeWatch) and
// saves it. With --note and no text, each disk's note is asked for on the terminal before it
// is read. Ctrl-C between disks stops the batch; Ctrl-C during a save ends the program as it
// ends a single save (no image is written for that disk).
#pragma once

#include <optional>
#include <string>

#include "engine/BatchSession.h"

namespace pelidor::cli {

using pelidor::BatchFields;
using pelidor::BatchTemplateProblem;
using pelidor::ExpandBatchTemplate;
using pelidor::FirstFreeCounter;
using pelidor::SafeFileLabel;

struct BatchOptions {
    std::string drive;
    std::string templ;
    std::string log;  // empty: TEMPLATE's folder / pelidor-batch.jsonl
    std::string description;
    std::string media;  // empty: each disk's boot sector names its medium; else every disk's
    unsigned start = 0;  // --start: the first counter; 0: after the highest in the folder
    bool record = true;  // IMAGE.dfxml beside each image (--no-record: false)
    std::optional<std::string> note;  // the operator's note, the same for every disk
    bool askNote = false;  // --note without a text: each disk's note asked on the terminal
};

// Runs the batch (TEMPLATE's folder is made when it is missing); the exit status: 0 every disk
// saved whole, 3 some disk had unreadable sectors (listed on standard error after its
// summary), 1 a disk could not be saved or the batch could not start (the message says why),
// 2 a TEMPLATE that cannot name files, or --note without a text and no terminal.
int RunBatchSave(const BatchOptions& options);

}  // namespace pelidor::cli
