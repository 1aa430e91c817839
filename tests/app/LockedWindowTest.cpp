// While a save, a restore or a rescue runs, the window's controls cannot change what runs:
// the request is taken once, when the command starts, and every input is disabled until the
// job has ended. Each case below is what a user did while the engine pumped the window's
// events, and what must come of it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cstdio>

#include "CommandTestSupport.h"
#include "app/RadioGroup.h"
#include "app/TForm3.h"

namespace pelidor::app::test {
namespace {

const MediaEntry& k360 = MediaTable[3];
using BoxAnswer = QtUserPort::BoxAnswer;

void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

bool HasBoxContaining(const ScriptPort& port, const std::string& part) {
    for (const auto& box : port.boxes)
        if (box.second.find(part) != std::string::npos)
            return true;
    return false;
}

// The user agreed to save drive A: over out.pld (an older image of another disk), and a click
// on "Restore Image" or on "B:" reached the window before the engine started. The save runs as
// agreed: the disk is read, never written, and out.pld becomes the disk's image.
struct LateClick {
    const char* name;
    bool onAction;  // "Restore Image" in the action group; else "B:" in the drive group
};

class SaveAfterALateClick : public CommandTest, public ::testing::WithParamInterface<LateClick> {};

TEST_P(SaveAfterALateClick, SavesTheDiskItWasAskedToSave) {
    auto disk = platform::FormattedFloppyImage(k360);
    disk[200 * 512] = 0x11;
    sim.Disk(0).Insert(disk);
    auto older = platform::FormattedFloppyImage(k360);
    older[200 * 512] = 0x22;
    const auto out = dir / "out.pld";
    WriteFile(out, ImageFileBytes(k360, older));
    CreateWindows();
    SetFileName(out);
    bool clicked = false;
    bool lockedWhenClicked = false;
    Port().onPump = [&] {
        if (!clicked && Form1().Locked()) {
            lockedWhenClicked = LooksLocked();
            RadioGroup* group = GetParam().onAction ? Form1().ActionBox : Form1().DriveBox;
            group->Button(1)->click();
            clicked = true;
        }
    };
    Port().answers = {BoxAnswer::Ok, BoxAnswer::Yes /* overwrite */};
    Form1().BtnImageClick();

    EXPECT_TRUE(clicked);
    EXPECT_TRUE(lockedWhenClicked);
    EXPECT_EQ(sim.Disk(0).Bytes(), disk) << "the disk in A: was written";
    EXPECT_EQ(Port().boxes.size(), 2u) << Port().Texts().back();
    EXPECT_EQ(pelidor::test::ReadAll(out), ImageFileBytes(k360, disk));
    EXPECT_EQ(sim.Disk(1).Bytes().empty() ? 0 : sim.Disk(1).Bytes()[200 * 512], 0)
        << "drive B: was touched";
    EXPECT_TRUE(LooksUnlocked());
}

INSTANTIATE_TEST_SUITE_P(, SaveAfterALateClick,
                         ::testing::Values(LateClick{"RestoreImage", true},
                                           LateClick{"DriveB", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name typed into the file-name box while a restore runs changes neither the restore nor
// Verify After Restore: the disk receives image a, and the verify compares it with image a.
TEST_F(CommandTest, ANameTypedDuringARestoreChangesNothingThatRuns) {
    const auto a = dir / "a.pld";
    const auto b = dir / "b.pld";
    auto sa = platform::FormattedFloppyImage(k360);
    auto sb = sa;
    sb[300 * 512] = 0x42;
    WriteFile(a, ImageFileBytes(k360, sa));
    WriteFile(b, ImageFileBytes(k360, sb));
    CreateWindows();
    SetFileName(a);
    Form1().VerifyAfterRestore1->setChecked(true);
    bool typed = false;
    bool locked = false;
    Port().onPump = [&] {
        if (!typed && Port().transferWindowShows > 0) {  // the engine is running
            locked = LooksLocked();
            // What a user's typing would do, were the box not disabled.
            Form1().EditFileName->setText(QString::fromStdString(b.string()));
            typed = true;
        }
    };
    Port().answers = {BoxAnswer::Ok};
    Form1().RestoreToAClick();

    EXPECT_TRUE(typed);
    EXPECT_TRUE(locked) << "an input could be used while the restore ran";
    EXPECT_EQ(sim.Disk(0).Bytes(), sa);
    EXPECT_FALSE(HasBoxContaining(Port(), "VERIFY FAILED")) << Port().Texts().back();
    EXPECT_EQ(Port().Texts().back(), "Drive A: restored, verified: identical.");
    EXPECT_EQ(Port().boxes.size(), 2u) << Port().Texts().back();
}

// The description memo left during a save over an existing image: the edit waits, and no box
// blames "another program" for the image this window is saving.
TEST_F(CommandTest, LeavingTheMemoDuringASaveWaitsForTheSave) {
    const auto out = dir / "out.pld";
    WriteFile(out, ImageFileBytes(k360, platform::FormattedFloppyImage(k360)));
    CreateWindows();
    SetFileName(out);
    bool done = false;
    bool memoDisabled = false;
    Port().onPump = [&] {
        if (!done && Port().transferWindowShows > 0) {
            memoDisabled = !Form1().Memo1->isEnabled();
            Form1().Memo1->setPlainText(QStringLiteral("typed during the save"));
            Form1().Memo1->document()->setModified(true);
            Form1().Memo1Exit();  // what the focus leaving the memo runs
            done = true;
        }
    };
    Port().answers = {BoxAnswer::Ok, BoxAnswer::Yes};
    Form1().BtnImageClick();

    EXPECT_TRUE(done);
    EXPECT_TRUE(memoDisabled);
    EXPECT_FALSE(HasBoxContaining(Port(), "another program")) << Port().Texts().back();
    EXPECT_EQ(Port().boxes.size(), 2u) << Port().Texts().back();
    EXPECT_EQ(DescriptionOf(out), "");
    EXPECT_TRUE(LooksUnlocked());
}

}  // namespace
}  // namespace pelidor::app::test
