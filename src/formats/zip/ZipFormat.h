// Zip-wrapped images (.imz, .zip): a zip archive holding exactly one image of any other format,
// which is that image. Read and written through libzip, which is loaded on first use, not
// linked (it brings libcrypto, whose loading every run would pay for); a build without it
// (Windows) knows the format by its signature and says that it cannot read it.
//
// Probe: Signature when the file begins with a zip's local header or end record ("PK\3\4",
// "PK\5\6").
// Read: the archive's files (folders aside) must be exactly one ("NAME holds no file." /
// "NAME holds N files (A, B, ...): only a zip of one image is read."); its size, as the
// archive states it and as it inflates, must not pass a bound set by the largest medium
// (zip bombs: "NAME: MEMBER inflates to more than any floppy image (N bytes)."), nor may it be
// a zip itself. The member is then read by the format its content shows (else its name's), as
// "NAME:MEMBER". The archive's comment is the description when the image holds none (from
// UTF-8 to Windows-1252; a comment that is not UTF-8 is kept as its bytes).
// Write: one member, STEM.img (STEM: the written file's name without its extension), holding
// the bare sectors, deflated; the description, in UTF-8, as the archive's comment. Sector
// status is not kept. Refuses a description longer than a zip comment (65535 bytes).
#pragma once

#include "formats/ImageFormat.h"

namespace pelidor::formats {

const ImageFormat& ZipFormat();

}  // namespace pelidor::formats
