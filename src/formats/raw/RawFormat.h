// Bare sectors (.img, .ima, .vfd, .flp, .dsk, .bin, .raw): the disk's sectors one after the
// other and nothing else, as dd copies a floppy. Nothing but the size tells the medium, so
// only a file of exactly one known medium's size is read.
//
// Probe: Size when the file is exactly a known medium's size.
// Read: the file as the image reader opens it (SayImageRead for a file that cannot be opened
// or read), then "PATH is not a sector image of a 1.44M, ... disk (N bytes)." (untyped) for
// any other size. Every byte is sector data, also when the first ones look like an image header.
// Write: the sectors as they are, of any geometry. Neither the description nor sector status
// is kept.
#pragma once

#include "formats/ImageFormat.h"

namespace pelidor::formats {

const ImageFormat& RawFormat();

}  // namespace pelidor::formats
