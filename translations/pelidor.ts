<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>pelidor</name>
    <message>
        <source>This file does not appear to be a correct image file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory allocation error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR opening file  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR reading file  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target disk is not the same format as image file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The description is longer than 65535 bytes and cannot be stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The description of %1 could not be changed (%2). The image file was not changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminate Image Copy ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminate Image Restore ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR writing file  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOURCE DISK CONTAINED BAD SECTOR/S.
If these developed after the files were written to
this disk, then the files (and Image) may be corrupted!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk OK, Continue with Restore ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk is write protected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR writing to disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DISK CONTAINS BAD SECTOR/S, RESTORE ABORTED.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving Image of DRIVE A: to File.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving Image of DRIVE B: to File.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THIS WILL SAVE AN IMAGE OF DRIVE %1 to the file 

%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THIS WILL WRITE THE IMAGE CONTAINED IN FILE, 

%1   TO DRIVE %2

Disk drive should contain a %3

WARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file with this name already exists
Do you wish to over write it ?
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please put a Formatted disk in selected drive.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot use drive %1 (%2): %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot use drive %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk is write protected. Nothing was changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The virtual floppy %1 is not a %2: it can only be formatted as the medium of its own size.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk Files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a file name first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image file does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk in drive A: has been formatted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk in drive B: has been formatted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk was removed from the drive. The image file was not written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VERIFY FAILED: %1 sector/s on the disk differ from the image file.

%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image holds no FAT12 file system that names them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk could not be verified: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The boot sector does not say which medium this disk is; the drive&apos;s size is that of a %1. Rescue it as a %1 ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescue pass 1 of 3: whole tracks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescue pass 2 of 3: sector by sector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescue pass 3 of 3: retry %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THIS WILL FORMAT THE DISK IN DRIVE %1 AS A %2.
WARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The description typed in the memo has not been stored.
Close anyway and lose it ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drive A: restored, verified: identical.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drive B: restored, verified: identical.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::DamageReport</name>
    <message>
        <source>%1 of the %2 sectors of this %3 could not be read; the image holds zeros in their place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 sectors recovered (%3 in this run), %4 unreadable, %5 not tried yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unreadable Sectors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sector %1 (cylinder %2, head %3, sector %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What they held:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save Picture...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PNG pictures (*.png)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The picture was not saved to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The rescue was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk was taken out of the drive.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image and its map keep what was recovered: Rescue again to go on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsaved disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>label %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2, %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::FormatDialog</name>
    <message>
        <source>Format A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quick format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Capacity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Volume label:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::HelpWindow</name>
    <message>
        <source>Pelidor Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pelidor &amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::SectorGrid</name>
    <message>
        <source>good</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>recovered on retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not tried</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>head %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The picture could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::TAboutBox</name>
    <message>
        <source>About  Pelidor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pelidor developers, 2026</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FreeWare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::TForm1</name>
    <message>
        <source>SAVE Image of DRIVE A: To File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SAVE Image of DRIVE B: To File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RESTORE Image To DRIVE A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RESTORE Image To DRIVE B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring Image to DRIVE A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring Image to DRIVE B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
This file is set read-only.
Try again with a different file name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image to...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk Files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Action To Perform</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image to file or Restore  image to disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select drive to use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image of DRIVE A: To File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save  As...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;A: Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;B: Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Display Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From &amp;Disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From &amp;Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format  &amp;A: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format  &amp;B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save From &amp;A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save From &amp;B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Restore Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore To &amp;A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore To &amp;B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Check for Bad Sectors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Image from...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pelidor files (*.pld)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pelidor files(*.pld)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files(*.*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Formatting DRIVE A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Formatting DRIVE B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Verify After Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 no drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 virtual floppy: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The save did not complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1 sectors in %2 s, %3 of them unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1 sectors in %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restored %1 sectors in %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The restore did not complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>R&amp;escue...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replaces %1, a file that is no image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>label %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replaces %1: %2, %3, %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, verified: identical</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, VERIFY FAILED</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, verify cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A description cannot hold %1: it was not taken.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ImageDisk files (*.imd)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bare sector images (*.img *.ima)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk images (%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::TForm3</name>
    <message>
        <source>Saving Image of DRIVE A: to File.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking disk for bad sectors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 sectors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2 KB/s, %3 s left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pass %1 of 3: %2 sectors recovered, %3 failed so far</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 sectors written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 sectors checked</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
