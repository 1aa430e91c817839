// Options > Verify After Restore: the restore reads the disk back and says which sectors, and
// which files, did not reach it; the item is on by default and remembered across runs.
#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/RememberedOption.h"
#include "app/TForm3.h"
#include "engine/VerifyEngine.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];

// A 360KB disk holding DATA.BIN, 20 KB in clusters 2-21 (sectors 12-51, two per cluster),
// whose every sector holds bytes of its own.
std::vector<std::uint8_t> DiskWithAFile() {
    std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(k360);
    for (std::size_t i = 12 * 512; i < 52 * 512; ++i)
        disk[i] = static_cast<std::uint8_t>(i / 512 * 7 + i);
    const std::size_t root = 5 * 512;  // 1 reserved sector, two FATs of 2 sectors
    const char name[] = "DATA    BIN";
    std::copy(name, name + 11, disk.begin() + root);
    disk[root + 11] = 0x20;
    disk[root + 26] = 2;                   // first cluster
    disk[root + 28 + 1] = 20480 / 256;     // size 20480
    auto setFat = [&](std::uint32_t cluster, std::uint16_t value) {
        for (std::size_t fat : {std::size_t{512}, std::size_t{3 * 512}}) {
            const std::size_t at = fat + cluster * 3 / 2;
            if (cluster % 2 == 0) {
                disk[at] = static_cast<std::uint8_t>(value);
                disk[at + 1] = static_cast<std::uint8_t>((disk[at + 1] & 0xF0) | (value >> 8));
            } else {
                disk[at] = static_cast<std::uint8_t>((disk[at] & 0x0F) | (value << 4));
                disk[at + 1] = static_cast<std::uint8_t>(value >> 4);
            }
        }
    };
    for (std::uint32_t c = 2; c < 21; ++c) setFat(c, static_cast<std::uint16_t>(c + 1));
    setFat(21, 0xFFF);
    return disk;
}

void ForgetVerifyChoice() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("pelidor"),
              QStringLiteral("pelidor"))
        .remove(QString::fromLatin1(kVerifyAfterRestoreKey));
}

class VerifyAfterRestoreTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ForgetVerifyChoice();
        disk = DiskWithAFile();
        image = dir / "data.pld";
        WriteAll(image, ImageFileBytes(k360, disk));
        // Drive B: as a block device: its writes pass the page cache.
        sim.Disk(1).InsertFormatted(k360);
        sim.Disk(1).SetCachePageSectors(8);
    }
    void TearDown() override {
        ForgetVerifyChoice();
        CommandTest::TearDown();
    }

    std::vector<std::string> RestoreToB() {
        CreateWindows();
        SetFileName(image);
        Port().answers = {BoxAnswer::Ok};
        Form1().RestoreToBClick();
        return Port().Texts();
    }

    // Whether the status bar's message matches `pattern`.
    ::testing::AssertionResult StatusSays(const char* pattern) {
        const QString said = Form1().statusBar()->currentMessage();
        if (QRegularExpression(QString::fromLatin1(pattern)).match(said).hasMatch())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the status bar says " << said.toStdString();
    }

    std::vector<std::uint8_t> disk;
    std::filesystem::path image;
};

// The write of sector 40 is lost on the disk but kept in the page cache: only a read past the
// cache finds it, and the user is told the sector and the file.
TEST_F(VerifyAfterRestoreTest, ALostWriteIsReportedWithItsFile) {
    sim.Disk(1).AddLostWrite(40);
    const auto texts = RestoreToB();

    ASSERT_EQ(texts.size(), 2u) << "the restore question, then the verify result";
    EXPECT_EQ(texts[1],
              "VERIFY FAILED: 1 sector/s on the disk differ from the image file.\n\n"
              "sector 40: file /DATA.BIN, bytes 14336-14847");
    EXPECT_TRUE(StatusSays("^Restored 720 sectors in [0-9]+ s, VERIFY FAILED$"));
    EXPECT_FALSE(Form3().isVisible());
    EXPECT_FALSE(sim.CallsOf(platform::SimulatedCall::kReadUnbuffered).empty());
}

// A good disk is said to be so, in the end message and in the status bar.
TEST_F(VerifyAfterRestoreTest, AGoodRestoreSaysItWasVerifiedIdentical) {
    const auto texts = RestoreToB();
    EXPECT_EQ(texts, std::vector<std::string>({texts.at(0),
                                               "Drive B: restored, verified: identical."}));
    EXPECT_TRUE(StatusSays("^Restored 720 sectors in [0-9]+ s, verified: identical$"));
    EXPECT_EQ(sim.Disk(1).Bytes(), disk);
    // Every sector read back once, past the cache, a track (9 sectors) a request: a verify
    // costs a real drive no more turns than a save.
    const auto reads = sim.CallsOf(platform::SimulatedCall::kReadUnbuffered);
    EXPECT_EQ(reads.size(), 80u);
    std::uint64_t next = 0;
    for (const auto& read : reads) {
        EXPECT_EQ(read.offset, next);
        EXPECT_EQ(read.size, 9u * 512);
        next = read.offset + read.size;
    }
    EXPECT_EQ(next, 720u * 512);
}

// Off: the restore ends as it always has, without reading the disk back.
TEST_F(VerifyAfterRestoreTest, OffReadsNothingBack) {
    sim.Disk(1).AddLostWrite(40);
    CreateWindows();
    Form1().VerifyAfterRestore1->trigger();
    ASSERT_FALSE(Form1().VerifyAfterRestore1->isChecked());
    SetFileName(image);
    Port().answers = {BoxAnswer::Ok};
    Form1().RestoreToBClick();
    EXPECT_EQ(Port().Texts().size(), 1u);
    EXPECT_TRUE(sim.CallsOf(platform::SimulatedCall::kReadUnbuffered).empty());
    EXPECT_TRUE(StatusSays("^Restored 720 sectors in [0-9]+ s$"));
}

// A failed write has been told ("ERROR writing to disk."): no verify report piles onto it.
TEST_F(VerifyAfterRestoreTest, AFailedRestoreIsNotVerified) {
    sim.Disk(1).AddWriteError(300);
    const auto texts = RestoreToB();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "ERROR writing to disk.");
}

// On by default; a change is remembered by the next window, as by the next run.
TEST_F(VerifyAfterRestoreTest, TheItemIsOnByDefaultAndRemembered) {
    CreateWindows();
    QAction* item = Form1().VerifyAfterRestore1;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("&Verify After Restore"));
    EXPECT_TRUE(Form1().Options1->actions().contains(item));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());

    windows_.reset();
    CreateWindows();
    EXPECT_FALSE(Form1().VerifyAfterRestore1->isChecked());
    Form1().VerifyAfterRestore1->trigger();

    windows_.reset();
    CreateWindows();
    EXPECT_TRUE(Form1().VerifyAfterRestore1->isChecked());
}

}  // namespace
}  // namespace pelidor::app::test
