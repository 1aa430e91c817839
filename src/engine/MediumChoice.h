// Choices about the medium that pelidor-cli and the window make alike: which media a format
// offers, and the warning when a disk's boot sector and its device disagree on its size. Each
// front end shows the result its own way; neither decides these on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Media.h"
#include "image/ImageHeader.h"
#include "drive/Platform.h"
#include "engine/MediaDetection.h"

namespace pelidor {

// The media a format of `drive` may write, the one to take when none is named first. A drive on
// the floppy controller takes every medium of its kind (MediaForDrive). A drive
// whose device says its size (a virtual floppy, a block device) takes only the medium of that
// size. Otherwise every known medium: the one the disk in it holds now first (its boot sector,
// else its first FAT), else DefaultMedia first.
std::vector<const MediaEntry*> FormatMediaFor(platform::Drive drive);

// When the boot sector of a disk and its device disagree on the disk's size (`sizes`, as
// ReadMediumSizes read them for its drive):
// "Warning: the boot sector of the disk in LABEL gives N bytes, but the DEVICE holds M bytes;
// the image holds S sectors, those of a NAME." for a save or rescue as `media`, or for a
// restore "... the restore writes the first S sectors, those of a NAME, and leaves the rest as
// it is." (nothing for a restore that writes the whole device). `label` names the drive
// ("A:"), `device` what it maps to (empty: "device"). nullopt when they agree or a size is
// unknown.
std::optional<std::string> SizeDisagreementWarning(const MediumSizes& sizes,
                                                   const std::string& label,
                                                   const std::string& device,
                                                   const TImageHeader& media, bool restoring);

}  // namespace pelidor
