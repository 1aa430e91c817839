// The window over every image format the program reads: an ImageDisk file, bare sectors or a
// zip is opened, listed, described and restored as an image file is; a save writes the format
// its name's extension chooses; the description memo edits an ImageDisk file's comment and
// says so where a format keeps none.
#include <QLineEdit>
#include <QPlainTextEdit>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/ImageDrop.h"
#include "app/RadioGroup.h"
#include "formats/Registry.h"
#include "formats/imd/ImdFormat.h"
#include "formats/raw/RawFormat.h"
#include "formats/zip/ZipFormat.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];

class ImageFormatsTest : public CommandTest {
  protected:
    // Writes `sectors` of a 360KB disk with `description` to `name` in `format`.
    std::filesystem::path Write(const formats::ImageFormat& format, const std::string& name,
                                std::vector<std::uint8_t> sectors,
                                const std::string& description = {}) {
        auto disk = formats::DiskImage::FromSectors(k360, std::move(sectors));
        EXPECT_TRUE(disk.has_value());
        if (!description.empty())
            disk->SetDescription(description);
        const auto path = dir / name;
        const formats::WriteResult written = format.Write(*disk, path, {});
        EXPECT_TRUE(written.ok) << written.message;
        return path;
    }
    // The disk in the file at `path`, read by whatever format takes it.
    static formats::DiskImage Read(const std::filesystem::path& path) {
        formats::ReadResult read = formats::ReadImageFile(path, nullptr);
        EXPECT_TRUE(read.disk.has_value());
        return read.disk ? std::move(*read.disk) : *formats::DiskImage::Blank(k360);
    }
};

// A file of each format, dropped on the window, selects Restore, lists the disk and shows its
// description; the restore writes its sectors to the disk.
TEST_F(ImageFormatsTest, EachFormatOpensListsAndRestores) {
    const std::vector<std::uint8_t> disk = Disk360WithReadme();
    struct Row {
        const formats::ImageFormat& format;
        const char* name;
        std::string description;
        const char* memo;
    };
    const Row rows[] = {
        {formats::ImdFormat(), "disk.imd", "Games disk 3\r\nboxed", "Games disk 3\nboxed\n"},
        {formats::RawFormat(), "disk.img", "", ""},
        {formats::RawFormat(), "disk.ima", "", ""},
        {formats::ZipFormat(), "disk.imz", "zipped", "zipped\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.format.Writes())
            continue;  // a build without the zip library
        const auto image = Write(row.format, row.name, disk, row.description);
        sim.Disk(0).InsertFormatted(k360);
        CreateWindows();
        TestForm1& form = Form1();
        DropImageFile(form, QString::fromStdString(image.string()));
        EXPECT_EQ(form.ImageFileName, image.string());
        EXPECT_EQ(form.ActionBox->ItemIndex(), 1);
        EXPECT_EQ(form.Memo3->toPlainText(), "README.TXT");
        EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8(row.memo));
        EXPECT_TRUE(Port().boxes.empty()) << Port().Texts().front();

        Port().answers = {BoxAnswer::Ok};
        form.BtnImageClick();
        // The question, then Verify After Restore's word that the disk reads back the same.
        ASSERT_EQ(Port().boxes.size(), 2u);
        EXPECT_EQ(Port().boxes[1].second, "Drive A: restored, verified: identical.");
        EXPECT_TRUE(Port().boxes[0].second.starts_with(
            "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n" + image.string() +
            "   TO DRIVE A:\n\nDisk drive should contain a 360KB 5.25 Disk\n"))
            << Port().boxes[0].second;
        EXPECT_EQ(sim.Disk(0).Bytes(), disk);
        windows_.reset();
    }
}

// A restore from an image of another medium is refused before the disk is touched, and one
// whose sectors are marked unreadable names them and writes nothing.
TEST_F(ImageFormatsTest, RestoreRefusesAnotherMediumAndMissingSectors) {
    const std::vector<std::uint8_t> blank = sim.Disk(0).Bytes();
    auto disk720 = formats::DiskImage::Blank(MediaTable[2]);
    ASSERT_TRUE(disk720.has_value());
    const auto other = dir / "other.imd";
    ASSERT_TRUE(formats::ImdFormat().Write(*disk720, other, {}).ok);
    auto damaged = formats::DiskImage::FromSectors(k360, Disk360WithReadme());
    ASSERT_TRUE(damaged.has_value());
    damaged->SetStatus(3, formats::SectorState::Unreadable);
    const auto holed = dir / "holed.imd";
    ASSERT_TRUE(formats::ImdFormat().Write(*damaged, holed, {}).ok);

    CreateWindows();
    TestForm1& form = Form1();
    form.ChooseImageFile(QString::fromStdString(other.string()));
    form.BtnImageClick();
    EXPECT_EQ(Port().Texts(),
              std::vector<std::string>{"Target disk is not the same format as image file."});

    Port().boxes.clear();
    form.ChooseImageFile(QString::fromStdString(holed.string()));
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    ASSERT_EQ(Port().boxes.size(), 2u);
    EXPECT_TRUE(Port().boxes[1].second.starts_with(holed.string() +
                                                   " does not hold 1 of its sectors"))
        << Port().boxes[1].second;
    EXPECT_EQ(sim.Disk(0).Bytes(), blank);
}

// A save writes what the name's extension says: an ImageDisk file with the memo as its
// comment and the unreadable sectors marked, bare sectors byte for byte.
TEST_F(ImageFormatsTest, SaveWritesTheFormatOfTheExtension) {
    const std::vector<std::uint8_t> disk = Disk360WithReadme();
    sim.Disk(0).Insert(disk);
    CreateWindows();
    TestForm1& form = Form1();

    const auto imd = dir / "saved.imd";
    SetFileName(imd);
    form.Memo1->setPlainText(QStringLiteral("line one\nline two"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    const std::vector<std::uint8_t> bytes = ReadAll(imd);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMD ");
    const formats::DiskImage saved = Read(imd);
    EXPECT_TRUE(std::equal(saved.Bytes().begin(), saved.Bytes().end(), disk.begin(), disk.end()));
    EXPECT_EQ(saved.Description(), std::optional<std::string>("line one\r\nline two"));
    EXPECT_TRUE(saved.AllGood());
    EXPECT_EQ(form.Memo3->toPlainText(), "README.TXT");

    // An unreadable sector is kept as unreadable, not as zeros that look read.
    sim.Disk(0).AddReadError(5, 23);
    const auto damaged = dir / "damaged.imd";
    form.ChooseImageFile(QString::fromStdString(damaged.string()), TForm1::ImageRole::SaveTarget);
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    const formats::DiskImage holed = Read(damaged);
    for (std::uint32_t lba = 0; lba < holed.SectorCount(); ++lba)
        EXPECT_EQ(holed.Status(lba) == formats::SectorState::Unreadable, lba == 5) << lba;

    const auto raw = dir / "saved.img";
    sim.Disk(0).ClearFaults();
    form.ChooseImageFile(QString::fromStdString(raw.string()), TForm1::ImageRole::SaveTarget);
    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    EXPECT_EQ(ReadAll(raw), disk);
}

// The memo edits an ImageDisk file's comment in place; a file that keeps no description
// leaves the text in the memo for the next save and says why it was not stored.
TEST_F(ImageFormatsTest, TheMemoEditsAnImageDiskCommentAndSaysWhereNoneIsKept) {
    const std::vector<std::uint8_t> disk = Disk360WithReadme();
    const auto imd = Write(formats::ImdFormat(), "d.imd", disk, "old comment");
    const auto raw = Write(formats::RawFormat(), "d.img", disk);
    CreateWindows();
    TestForm1& form = Form1();

    form.ChooseImageFile(QString::fromStdString(imd.string()));
    EXPECT_EQ(form.Memo1->toPlainText(), "old comment\n");
    form.Memo1->setPlainText(QString::fromUtf8("caf\u00e9\nnew"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    EXPECT_TRUE(Port().boxes.empty());
    const formats::DiskImage edited = Read(imd);
    EXPECT_EQ(edited.Description(), std::optional<std::string>("caf\xE9\r\nnew"));
    EXPECT_TRUE(std::equal(edited.Bytes().begin(), edited.Bytes().end(), disk.begin(), disk.end()));

    form.ChooseImageFile(QString::fromStdString(raw.string()));
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    form.Memo1->setPlainText(QStringLiteral("typed"));
    form.Memo1->document()->setModified(true);
    form.Memo1Exit();
    EXPECT_EQ(ReadAll(raw), disk);
    ASSERT_EQ(Port().Texts().size(), 1u);
    EXPECT_EQ(Port().Texts()[0],
              raw.string() + " is bare sectors, which keep no description: the description "
                             "typed was not stored in it. It will be stored with the next save "
                             "to an image file (.pld) or ImageDisk file (.imd).");
    EXPECT_EQ(form.DescriptionText, "typed");
    EXPECT_EQ(form.Memo1->toPlainText(), "typed");
}

}  // namespace
}  // namespace pelidor::app::test
