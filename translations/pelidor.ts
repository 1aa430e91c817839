<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>DiskVerify</name>
    <message>
        <source>The disk in drive %1 holds exactly the %2 sectors of %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the image cannot be compared with the whole disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 sector/s of the image were never read from their disk; they were compared as what the image holds in their place.

</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The verify was cancelled after %1 of %2 sectors; %3 of them differed from the image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk was removed from the drive: the sectors from there on are counted as unreadable.

</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageConvert</name>
    <message>
        <source>Pelidor image files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bare sector images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ImageDisk files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zips of one image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new image&apos;s name must end in %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is the image being converted: give the new image another name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not written: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was written as %2 from %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 sector/s of the source were never read from their disk: the new image holds what the source holds in their place%2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, marked as in the source</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageTools</name>
    <message>
        <source>Verifying DRIVE A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifying DRIVE B:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert Image To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Rescue Map of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescue maps (*.map)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verify &amp;Disk Against Image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Convert Image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image &amp;Hashes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dama&amp;ge Report...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <name>pelidor::app::BatchSaveDialog</name>
    <message numerus="yes">
        <source>Batch Save: %n disk(s) saved.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>The log is %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put the next disk in %1.
Its save starts once the disk has been changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note for the disk in %1 (empty for none):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Batch Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the template&apos;s folder/pelidor-batch.jsonl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Write a record (IMAGE.dfxml) beside each image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask for a &amp;note for each disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Template:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>{n} or {n:03} the counter (it goes on after the highest number in the folder), {label} the volume label, {date} today. The extension chooses the format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Log file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ba&amp;tch Save...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::CatalogueAdder</name>
    <message>
        <source>%1 was not added to the catalogue: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no catalogue is chosen yet (Options &gt; Search Catalogue...).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pelidor-cli, which adds it, is not installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pelidor-cli ended with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not added to the catalogue %2:
%3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::CatalogueWindow</name>
    <message>
        <source>Search Catalogue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Catalogue:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An SQLite file, or postgresql://...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;hoose...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file name (* and ? allowed), or a SHA-256, SHA-1 or MD5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a Catalogue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Catalogues (*.sqlite *.db);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name a catalogue: an SQLite file, or a postgresql:// string.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a file name or a hash to find.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no catalogue at %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The catalogue %1 cannot be opened: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The catalogue %1 cannot be searched: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(unreadable sectors hit it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 file found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searc&amp;h Catalogue...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Add Saved Images to Catalogue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write Acquisition Rec&amp;ord</source>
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
    <message>
        <source>%1 of %2 sectors recovered (%3 in this run), %4 unreadable, %5 failed with a retry pending, %6 not tried yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The rescue map %1 cannot be used for %2: %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rescue map %1: %2 of the %3 sectors of this %4 read, %5 unreadable, %6 failed with a retry pending, %7 not tried yet; the image holds what the rescue filled in for them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image has changed since the map was written: its sectors may not be the ones the map describes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image has no rescue map and marks none of the %1 sectors of this %2 as not read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image marks %1 of the %2 sectors of this %3 as not read from the disk; it holds no data for them.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::FolderMount</name>
    <message>
        <source>Open as Folder needs FUSE, which this system does not have: /dev/fuse and fusermount3 (Debian&apos;s fuse3 package).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open as Folder needs pelidor-cli, which is not installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No folder could be made to mount %1 on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be opened as a folder:
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is mounted as the folder %2, but no file manager could be started to show it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open as &amp;Folder</source>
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
    <name>pelidor::app::ImageContentsWindow</name>
    <message>
        <source>Changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Extract...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &amp;Files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add F&amp;older...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Contents - %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 bytes free</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, label %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not changed: %2 files are only read. Convert it to an image that can be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files and folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made the folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Renamed %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1 from %2 ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete these %1 files and folders from %2 ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
A folder is deleted with everything in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted %1 files and folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extracted to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extract To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Folder (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;New Image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image &amp;Contents...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::ImageHashesWindow</name>
    <message>
        <source>The checksums could not be computed: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image marks %1 sector/s as not read from the disk; the sums are of what it holds in their place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its rescue map %1 cannot be read (%2): it may say that some sectors were never read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its rescue map %1 holds %2 sector/s as not read: the sums are of what the rescue filled in for them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Hashes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sectors of %1, as a bare sector image:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy to Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::ImageTreeModel</name>
    <message>
        <source>8.3 name: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attributes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be written: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already in %2: nothing was extracted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidor::app::NewImageDialog</name>
    <message>
        <source>New Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ends in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bro&amp;wse...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Medium:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Label:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name the new image&apos;s file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image&apos;s name must end in %1: %2</source>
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
    <message>
        <source>failed, retry pending</source>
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
    <message>
        <source>%1: %2</source>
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
