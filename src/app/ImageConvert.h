// File > "Convert Image...": an image in any format the program reads written again in the
// format the new name's extension chooses, through the formats' registry as pelidor-cli's
// convert uses it (formats/Registry.h): a Pelidor image file (.pld), bare sectors (.img ...),
// ImageDisk (.imd) or a zip of one image (.imz, .zip). Nothing reads a drive; the source is
// never changed.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "engine/UserPort.h"

namespace pelidor::app {

// The file dialog's filters: one per format the program writes, its extensions as patterns
// ("Bare sector images (*.img *.ima ...)"), the first the image file's.
QStringList ConvertFilters();

// Converts the image at `in` into `out`, in the format of `out`'s extension, telling the user
// through `port`. Refused, with a message and nothing written: a name no written format ends
// in, `out` the source itself, a source no format reads, an `out` that cannot be written. An
// existing `out` is replaced only after the overwrite question (No under Enter). The end
// message names the new file and its format, a description the format cannot keep, and the
// sectors the source marks as never read (zeros in a format without marks). true when `out`
// was written.
bool ConvertImageFile(UserPort& port, const std::string& in, const std::string& out);

}  // namespace pelidor::app
