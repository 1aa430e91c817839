// What a save or a restore ended with, as the engine knows it: the callers read it instead of
// inferring it from the flags the engine leaves behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelidor {

struct TransferResult {
    enum class Outcome {
        Done,       // ran to the end; sectorsNotDone lists the sectors it could not read
        Cancelled,  // the user stopped it (or declined its question); nothing has failed
        Refused,    // a check stopped it before the disk was written or an image file made
        Failed,     // an error stopped it: a memory shortage, a removed disk, a failed write
    };
    Outcome outcome = Outcome::Refused;
    // For Refused and Failed: the message the user was told (empty when the engine told
    // nothing more than the question the user answered).
    std::string reason;
    // A save: the sectors that could not be read (the image holds zeros for them). A restore:
    // the sectors a failed write left unwritten, the failed one and every one after it.
    std::vector<std::uint32_t> sectorsNotDone;
    // What SaveImage and RestoreImage return (see their contracts): a save that ran to its
    // end, also a cancelled one; a restore whose write phase ran, also when it stopped early.
    bool ranToEnd = false;
};

}  // namespace pelidor
