// The image file (.pld): a 22-byte header naming the medium, the sectors as a raw or a
// run-table payload, and an optional description trailer. The file layout, its one validity
// rule (CheckImage) and its messages are those of src/image; this is their reader and writer
// of the disk model.
//
// Probe: Signature when the header's media name is one of the known media's, whatever the size
// (a truncated image file is still one, and its reader says what is wrong with it).
// Read: the checks and messages of src/image/ImageFile.h, in its order: the file, its header
// and size (SayImageRead), then CheckImage (SaySectorStatus, then "PATH: REASON." untyped).
// The disk gets the medium of the header's code; its description is the trailer's text up to
// its first zero byte, present (maybe empty) exactly when the file has a trailer.
// Write: the medium's own header as a save writes it (HeaderForMedia; compressed when asked),
// the sectors, and the description's trailer (none for an empty one). Refuses a disk of no
// known medium and a description longer than a trailer holds. Sector status is not kept.
#pragma once

#include "formats/ImageFormat.h"

namespace pelidor::formats {

const ImageFormat& PldFormat();

}  // namespace pelidor::formats
