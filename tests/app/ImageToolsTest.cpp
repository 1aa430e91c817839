// The window's Verify Disk Against Image..., Convert Image... and Image Hashes over a FAT12 disk
// that mkfs.fat and mtools made, on the simulated drive: a verify that finds the disk the same,
// one that names the sector that differs or cannot be read, a cancelled one; a conversion into
// each format the program writes, read back and judged by mtools and dsktrans; sums equal to
// sha256sum's and md5sum's of the sectors, copied to the clipboard.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "FatDisks.h"
#include "app/DiskVerify.h"
#include "app/ImageHashes.h"
#include "app/TForm3.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "formats/pld/PldFormat.h"
#include "formats/raw/RawFormat.h"
#include "formats/zip/ZipFormat.h"
#include "image/ImageFile.h"
#include "support/Skips.h"
#include "../formats/Dsktrans.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::ReadAll;
using pelidor::test::RunCommand;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A 360KB disk full of folders and files (FatDisks' tree disk) in drive A: and as an image
// file with a description.
class ImageToolsTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        for (const char* tool : {"mkfs.fat", "mcopy", "mdir"})
            if (!pelidor::test::HaveProgram(tool))
                PELIDOR_SKIP_FOR_MISSING_TOOL(std::string(tool) + " (dosfstools, mtools)");
        const auto raw = dir / "tree.img";
        ASSERT_TRUE(pelidor::test::MakeTreeDisk(k360, raw.string(), (dir / "work").string()));
        disk = ReadAll(raw);
        ASSERT_EQ(disk.size(), k360.Bytes());
        std::filesystem::remove(raw);
        sim.Disk(0).Insert(disk);
        image = dir / "tree.pld";
        WriteAll(image, ImageFileBytes(k360, disk, "Box 4, disk 2"));
        CreateWindows();
    }
    QAction& Item(const char* name) {
        auto* action = Form1().findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }
    // The last box's text.
    std::string Told() { return Port().Texts().empty() ? std::string() : Port().Texts().back(); }
    // The first line `command` prints, run through the shell.
    std::string FirstLineOf(const std::string& command) {
        const auto out = dir / "out.txt";
        EXPECT_EQ(RunCommand(command + " > " + out.string()), 0) << command;
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::vector<std::uint8_t> disk;
    std::filesystem::path image;
};

// The disk against the image: the same; a sector changed on the disk; a sector the drive
// cannot read. The window is locked while the disk is read, the transfer window shows, and
// nothing is written.
TEST_F(ImageToolsTest, VerifyFindsTheDiskTheSameOrNamesTheSectors) {
    struct Row {
        const char* what;
        std::function<void(platform::SimulatedDisk&)> change;
        std::vector<std::string> told;
    };
    const Row rows[] = {
        {"the same", [](platform::SimulatedDisk&) {},
         {DiskSameText(QStringLiteral("A:"), k360.SectorCount,
                       QString::fromStdString(image.string()))
              .toStdString()}},
        {"a byte changed in sector 300",
         [](platform::SimulatedDisk& d) { d.Bytes()[300 * 512 + 7] ^= 0x40; },
         {"VERIFY FAILED: 1 sector/s on the disk differ from the image file.", "sector 300: "}},
        {"sector 7 unreadable",
         [](platform::SimulatedDisk& d) { d.AddReadError(7, 4); },
         {"VERIFY FAILED: 1 sector/s", "sector 7: root directory"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim.Disk(0).Insert(disk);
        sim.Disk(0).ClearFaults();
        row.change(sim.Disk(0));
        const std::vector<std::uint8_t> before = sim.Disk(0).Bytes();
        SetFileName(image);
        Port().boxes.clear();
        int lockedPumps = 0;
        bool itemsDisabled = true;
        Port().onPump = [&] {
            lockedPumps += LooksLocked() ? 1 : 0;
            itemsDisabled = itemsDisabled && !Item("VerifyDisk1").isEnabled() &&
                            !Item("ConvertImage1").isEnabled();
        };
        const int shows = Port().transferWindowShows;
        Item("VerifyDisk1").trigger();
        Port().onPump = nullptr;

        ASSERT_EQ(Port().boxes.size(), 1u) << Told();
        for (const std::string& part : row.told)
            EXPECT_TRUE(Holds(Told(), part)) << part << "\n" << Told();
        EXPECT_GT(lockedPumps, 0);
        EXPECT_TRUE(itemsDisabled);
        EXPECT_EQ(Port().transferWindowShows, shows + 1);
        EXPECT_FALSE(Form3().isVisible());
        EXPECT_TRUE(LooksUnlocked());
        EXPECT_TRUE(Item("VerifyDisk1").isEnabled());
        EXPECT_TRUE(sim.Disk(0).Bytes() == before);
    }
}

// Cancel in the transfer window stops the compare before the next track and says how far it
// got; an image of another medium is refused before the disk is read.
TEST_F(ImageToolsTest, VerifyCancelledOrOfAnotherMediumSaysSo) {
    SetFileName(image);
    int pumps = 0;
    Port().onPump = [&] {
        if (++pumps == 5)
            Form3().BtnCancel->click();
    };
    sim.Disk(0).Clock().Reset();
    Item("VerifyDisk1").trigger();
    Port().onPump = nullptr;
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_TRUE(Holds(Told(), "The verify was cancelled after ")) << Told();
    EXPECT_TRUE(Holds(Told(), " of 720 sectors; 0 of them differed")) << Told();
    EXPECT_LT(sim.Disk(0).Clock().Requests(), 40u);
    EXPECT_TRUE(LooksUnlocked());

    const auto other = dir / "other.pld";
    WriteAll(other, ImageFileBytes(DefaultMedia(), std::vector<std::uint8_t>(DefaultMedia().Bytes())));
    SetFileName(other);
    Port().boxes.clear();
    sim.Disk(0).Clock().Reset();
    Item("VerifyDisk1").trigger();
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_EQ(Told(), kWrongFormatMessage);
    EXPECT_EQ(Port().transferWindowShows, 1);
}

// Into each format the program writes: the new file reads back to the same sectors, mtools
// finds the same files in it (bare sectors), dsktrans reads it (ImageDisk), and the end message
// names it and what it could not keep. The source is not changed.
TEST_F(ImageToolsTest, ConvertWritesEachFormatThatReadsBackTheSame) {
    const std::vector<std::uint8_t> source = ReadAll(image);
    const auto peer = dir / "peer.img";
    WriteAll(peer, disk);
    const auto files = pelidor::test::PeerTree(peer.string(), nullptr);
    ASSERT_FALSE(files.empty());
    struct Row {
        const formats::ImageFormat& format;
        const char* name;
        bool keepsDescription;
    };
    const Row rows[] = {
        {formats::RawFormat(), "out.img", false},
        {formats::RawFormat(), "out.ima", false},
        {formats::ImdFormat(), "out.imd", true},
        {formats::ZipFormat(), "out.imz", true},
        {formats::PldFormat(), "copy.pld", true},  // an image file again, under another name
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.format.Writes())
            continue;  // a build without the zip library
        SetFileName(image);
        Port().boxes.clear();
        const auto out = dir / row.name;
        Form1().fileAnswers = {QString::fromStdString(out.string())};
        Item("ConvertImage1").trigger();

        ASSERT_EQ(Port().boxes.size(), 1u) << Told();
        EXPECT_TRUE(Holds(Told(), out.string() + " was written as ")) << Told();
        EXPECT_EQ(Holds(Told(), "Warning: "), !row.keepsDescription) << Told();
        const formats::ReadResult read = formats::ReadImageFile(out, nullptr);
        ASSERT_TRUE(read.disk.has_value());
        EXPECT_TRUE(std::ranges::equal(read.disk->Bytes(), disk));
        if (row.keepsDescription) {
            EXPECT_EQ(read.disk->Description().value_or(""), "Box 4, disk 2");
        }
        if (&row.format == &formats::RawFormat()) {
            EXPECT_EQ(pelidor::test::PeerTree(out.string(), nullptr), files);
        }
        EXPECT_TRUE(ReadAll(image) == source);
        EXPECT_TRUE(LooksUnlocked());
    }
    // The dialog offers bare sectors first for an image file, and every written format.
    ASSERT_FALSE(Form1().fileDialogs.empty());
    const auto& seen = Form1().fileDialogs.front();
    EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
    EXPECT_FALSE(seen.confirmOverwrite);
    ASSERT_EQ(seen.selected.size(), 1);
    EXPECT_TRUE(seen.selected.front().endsWith(QStringLiteral("/tree.img")))
        << seen.selected.front().toStdString();
    EXPECT_TRUE(seen.filters.join(QLatin1Char(' ')).contains(QStringLiteral("*.imd")));

    if (pelidor::test::HaveProgram("dsktrans")) {
        const auto judged = dir / "judged.img";
        ASSERT_EQ(RunCommand(formats::test::DsktransCommand(
                      "-itype imd -otype raw -format ibm360 " + (dir / "out.imd").string() + " " +
                      judged.string())),
                  0);
        EXPECT_TRUE(ReadAll(judged) == disk);
    } else {
        PELIDOR_SKIP_FOR_MISSING_TOOL("dsktrans (libdsk-utils)");
    }
}

// An existing file is replaced only on Yes to the overwrite question, whose Enter is No; a
// name no written format ends in, and the image itself, are refused with nothing written.
TEST_F(ImageToolsTest, ConvertAsksBeforeReplacingAndRefusesWhatItCannotWrite) {
    const auto out = dir / "kept.img";
    const std::vector<std::uint8_t> old(k360.Bytes(), 0xE5);
    WriteAll(out, old);
    SetFileName(image);
    Form1().fileAnswers = {QString::fromStdString(out.string())};
    Port().answers = {BoxAnswer::No};
    Item("ConvertImage1").trigger();
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_EQ(Port().boxes[0].first, QtUserPort::BoxKind::YesNo);
    EXPECT_EQ(Port().defaults[0], QtUserPort::DefaultButton::Negative);
    EXPECT_TRUE(ReadAll(out) == old);

    Form1().fileAnswers = {QString::fromStdString(out.string())};
    Port().answers = {BoxAnswer::Yes};
    Item("ConvertImage1").trigger();
    EXPECT_TRUE(ReadAll(out) == disk);

    const std::vector<std::uint8_t> source = ReadAll(image);
    for (const std::string& name : {(dir / "out.td0").string(), image.string()}) {
        SCOPED_TRACE(name);
        Port().boxes.clear();
        Form1().fileAnswers = {QString::fromStdString(name)};
        Item("ConvertImage1").trigger();
        ASSERT_EQ(Port().boxes.size(), 1u);
        EXPECT_EQ(Port().boxes[0].first, QtUserPort::BoxKind::Message);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.td0"));
        EXPECT_TRUE(ReadAll(image) == source);
    }
    // A name without an extension takes the chosen filter's: bare sectors for an image file.
    Port().boxes.clear();
    Form1().fileAnswers = {QString::fromStdString((dir / "plain").string())};
    Item("ConvertImage1").trigger();
    EXPECT_TRUE(ReadAll(dir / "plain.img") == disk) << Told();
}

// The sums are sha256sum's, md5sum's and sha1sum's of the sectors as a bare image, in every
// format; Copy puts them on the clipboard; sectors an ImageDisk file marks unread, or a rescue
// map beside the image holds as not read, are said under them.
TEST_F(ImageToolsTest, HashesAreThoseOfTheSectorsAndCopyToTheClipboard) {
    const auto raw = dir / "sectors.raw";
    WriteAll(raw, disk);
    const std::string sha256 = FirstLineOf("sha256sum " + raw.string()).substr(0, 64);
    const std::string md5 = FirstLineOf("md5sum " + raw.string()).substr(0, 32);
    const std::string sha1 = FirstLineOf("sha1sum " + raw.string()).substr(0, 40);
    auto withImd = formats::DiskImage::FromSectors(k360, std::vector<std::uint8_t>(disk));
    ASSERT_TRUE(withImd.has_value());
    const auto imd = dir / "tree.imd";
    ASSERT_TRUE(formats::ImdFormat().Write(*withImd, imd, {}).ok);

    for (const auto& path : {image, imd}) {
        SCOPED_TRACE(path.string());
        SetFileName(path);
        Item("ImageHashes1").trigger();
        auto windows = Form1().findChildren<ImageHashesWindow*>();
        ASSERT_EQ(windows.size(), 1);
        ImageHashesWindow& window = *windows.front();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.Sha256->text().toStdString(), sha256);
        EXPECT_EQ(window.Md5->text().toStdString(), md5);
        EXPECT_EQ(window.Sha1->text().toStdString(), sha1);
        EXPECT_FALSE(window.Note->isVisibleTo(&window));
        QGuiApplication::clipboard()->clear();
        window.BtnCopy->click();
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(copied.contains(QString::fromStdString("SHA-256  " + sha256))) << copied.toStdString();
        EXPECT_TRUE(copied.contains(QString::fromStdString("MD5      " + md5)));
        window.BtnClose->click();
        PumpEvents();
        EXPECT_TRUE(Form1().findChildren<ImageHashesWindow*>().isEmpty());
    }
    EXPECT_TRUE(Port().boxes.empty()) << Told();

    // Sector 9 unread: marked in the ImageDisk file; as a map says it beside the image file.
    withImd->SetStatus(9, formats::SectorState::Unreadable);
    ASSERT_TRUE(formats::ImdFormat().Write(*withImd, imd, {}).ok);
    std::ofstream(image.string() + ".map")
        << "# Rescue map\n0x00001200 ? 1\n0x00000000 0x00001200 +\n0x00001200 0x00000200 -\n"
           "0x00001400 0x00058C00 +\n";
    for (const auto& [path, note] :
         {std::pair{imd, "marks 1 sector/s as not read"}, {image, "holds 1 sector/s as not read"}}) {
        SCOPED_TRACE(path.string());
        SetFileName(path);
        Item("ImageHashes1").trigger();
        auto windows = Form1().findChildren<ImageHashesWindow*>();
        ASSERT_EQ(windows.size(), 1);
        EXPECT_TRUE(windows.front()->Note->isVisibleTo(windows.front()));
        EXPECT_TRUE(windows.front()->Note->text().contains(QString::fromLatin1(note)))
            << windows.front()->Note->text().toStdString();
        delete windows.front();
    }
    // Not an image: the reader's message, no window.
    const auto text = dir / "notes.txt";
    std::ofstream(text) << "just text\n";
    SetFileName(text);
    Item("ImageHashes1").trigger();
    EXPECT_EQ(Port().boxes.size(), 1u);
    EXPECT_TRUE(Form1().findChildren<ImageHashesWindow*>().isEmpty());
}

// With no file named, each command asks for the image in Browse's open dialog first; Cancel
// there does nothing more.
TEST_F(ImageToolsTest, WithoutAnImageEachCommandAsksForOne) {
    for (const char* name : {"VerifyDisk1", "ConvertImage1", "ImageHashes1", "DamageReport1"}) {
        SCOPED_TRACE(name);
        SetFileName({});
        Form1().fileDialogs.clear();
        Form1().fileAnswers = {std::nullopt};
        Item(name).trigger();
        ASSERT_EQ(Form1().fileDialogs.size(), 1u);
        EXPECT_EQ(Form1().fileDialogs[0].mode, QFileDialog::AcceptOpen);
        EXPECT_TRUE(Port().boxes.empty()) << Told();
        EXPECT_TRUE(Form1().reports.empty());
    }
    // The image chosen there is the one hashed, and the file-name box takes it.
    SetFileName({});
    Form1().fileAnswers = {QString::fromStdString(image.string())};
    Item("ImageHashes1").trigger();
    EXPECT_EQ(Form1().ImageFileName, image.string());
    EXPECT_EQ(Form1().findChildren<ImageHashesWindow*>().size(), 1);
}

}  // namespace
}  // namespace pelidor::app::test
