// The window's commands that pelidor-cli also has, each on the engine the command line uses:
//   Options > "Verify Disk Against Image..." (app/DiskVerify: the disk in the chosen drive
//     read back and compared with the image, with the transfer window's progress and Cancel),
//   File > "Convert Image..." (app/ImageConvert: the image written again in the format the new
//     name's extension chooses),
//   File > "Image Hashes" (app/ImageHashes: the sums of the image's sectors, copied to the
//     clipboard on request),
//   File > "Damage Report..." (DamageReport's ImageDamageReport: the report of unreadable
//     sectors again for an image, from its rescue map IMAGE.map, a map the user chooses, or the
//     sectors its format marks).
// Each works on the image named in the file-name box; when the box names no existing file,
// Browse's open dialog asks for one first (and the box takes it, as Browse does). While a
// transfer, a rescue, a format or one of these runs, the items are disabled (and their menus
// hidden, TForm1::SetLocked).
#pragma once

namespace pelidor::app {

class TForm1;

// Adds the four items (object names VerifyDisk1, ConvertImage1, ImageHashes1, DamageReport1)
// and their commands.
void InstallImageTools(TForm1& form);

}  // namespace pelidor::app
