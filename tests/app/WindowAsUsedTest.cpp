// The main window as a user meets it: closing keeps typed work, a transfer stops before its
// window goes, refusals come once and before the disk is touched, the keyboard presses what
// has focus. Every assertion is on what the user sees: texts, enabled states, file bytes.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QStyleOptionGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

#include "AppTestSupport.h"
#include "CommandTestSupport.h"
#include "app/RadioGroup.h"
#include "app/TAboutBox.h"
#include "app/TForm3.h"
#include "image/Description.h"
#include "drive/PathDrivePlatform.h"

namespace pelidor::app::test {
namespace {

using BoxAnswer = QtUserPort::BoxAnswer;
using BoxKind = QtUserPort::BoxKind;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];
const MediaEntry& k720 = MediaTable[2];

constexpr const char* kNotAnImage = "This file does not appear to be a correct image file.";
constexpr const char* kWrongFormat = "Target disk is not the same format as image file.";

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// Opens `image` as File > Open does.
void OpenImage(TestForm1& form, const std::filesystem::path& image) {
    form.fileAnswers = {QString::fromStdString(image.string())};
    form.Open1Click();
}

// 1. The close box commits a typed description as leaving the memo does.
TEST_F(CommandTest, ClosingTheWindowStoresTheTypedDescription) {
    const auto image = dir / "disk.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "old"));
    CreateWindows();
    TestForm1& form = Form1();
    ASSERT_NO_FATAL_FAILURE(ShowActive(form));
    OpenImage(form, image);
    form.Memo1->setFocus();
    form.Memo1->selectAll();
    QTest::keyClicks(form.Memo1, "typed, then closed");

    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(DescriptionOf(image), "typed, then closed");
    EXPECT_TRUE(Port().boxes.empty());
}

// 1. When the description cannot be stored, the user chooses whether to close anyway.
TEST_F(CommandTest, ClosingAsksWhenTheDescriptionCannotBeStored) {
    const auto image = dir / "disk.pld";
    const auto bytes = ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "old");
    struct Row {
        BoxAnswer answer;
        bool closes;
    };
    for (const Row row : {Row{BoxAnswer::No, false}, Row{BoxAnswer::Yes, true}}) {
        SCOPED_TRACE(row.closes ? "close anyway" : "stay");
        WriteAll(image, bytes);
        CreateWindows();
        TestForm1& form = Form1();
        ASSERT_NO_FATAL_FAILURE(ShowActive(form));
        OpenImage(form, image);
        // A read-only image is never rewritten, whoever runs the program.
        std::filesystem::permissions(image, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::group_read);
        form.Memo1->setFocus();
        QTest::keyClicks(form.Memo1, " and more");
        Port().answers = {row.answer};

        EXPECT_EQ(form.close(), row.closes);
        EXPECT_EQ(form.isVisible(), !row.closes);
        ASSERT_EQ(Port().boxes.size(), 2u);
        EXPECT_EQ(Port().boxes[0].first, BoxKind::Message);
        EXPECT_NE(Port().boxes[0].second.find(image.string()), std::string::npos);
        EXPECT_EQ(Port().boxes[1].first, BoxKind::YesNo);
        EXPECT_NE(Port().boxes[1].second.find("Close anyway"), std::string::npos);
        EXPECT_EQ(ReadAll(image), bytes);
        std::filesystem::permissions(image, std::filesystem::perms::owner_all);
    }
}

// 2. Closing during a transfer is Cancel: the engine's own question, and the window goes only
// after the engine has stopped.
TEST_F(CommandTest, ClosingDuringATransferActsAsCancel) {
    struct Row {
        const char* name;
        int closeAtPump;  // 1: RunTransfer's own pump, before the engine; 2: the engine's first
        std::deque<BoxAnswer> answers;  // after the save question's OK
        bool imageWritten;
        bool windowCloses;
    };
    const Row rows[] = {
        {"before the engine starts", 1, {}, false, true},
        {"during the save, Yes", 2, {BoxAnswer::Yes}, false, true},
        {"during the save, No", 2, {BoxAnswer::No}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto image = dir / "closing.pld";
        std::filesystem::remove(image);
        CreateWindows();
        TestForm1& form = Form1();
        ASSERT_NO_FATAL_FAILURE(ShowActive(form));
        SetFileName(image);
        Port().answers = {BoxAnswer::Ok};
        Port().answers.insert(Port().answers.end(), row.answers.begin(), row.answers.end());
        int pump = 0;
        bool shownAfterClose = false;
        Port().onPump = [&] {
            if (++pump == row.closeAtPump) {
                form.close();
                shownAfterClose = form.isVisible();
            }
        };
        form.BtnImageClick();
        PumpEvents();

        EXPECT_TRUE(shownAfterClose) << "the window stays while the engine runs";
        EXPECT_TRUE(Port().answers.empty());
        EXPECT_EQ(std::filesystem::exists(image), row.imageWritten);
        EXPECT_EQ(form.isVisible(), !row.windowCloses);
        EXPECT_FALSE(Form3().isVisible());
        if (row.closeAtPump == 2) {
            EXPECT_EQ(Port().boxes[1].second, "Terminate Image Copy ?");
        }
    }
}

// 3. The transfer window's close box and Escape are its Cancel button; it has no minimise
// or maximise button and one size.
TEST_F(CommandTest, TransferWindowCloseBoxAndEscapeAreCancel) {
    CreateWindows();
    const Qt::WindowFlags flags = Form3().windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Form3().minimumSize(), Form3().maximumSize());

    const std::function<void(TForm3&)> ways[] = {
        [](TForm3& f) { f.close(); },
        [](TForm3& f) { QTest::keyClick(&f, Qt::Key_Escape); },
    };
    for (std::size_t way = 0; way < std::size(ways); ++way) {
        SCOPED_TRACE(way == 0 ? "close box" : "Escape");
        const auto image = dir / "cancelled.pld";
        CreateWindows();
        SetFileName(image);
        Port().answers = {BoxAnswer::Ok, BoxAnswer::Yes};
        int pump = 0;
        Port().onPump = [&] {
            if (++pump == 2)
                ways[way](Form3());
        };
        Form1().BtnImageClick();
        EXPECT_EQ(Port().Texts(),
                  (std::vector<std::string>{
                      "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + image.string(),
                      "Terminate Image Copy ?"}));
        EXPECT_FALSE(std::filesystem::exists(image));
        EXPECT_FALSE(Form3().isVisible());
        EXPECT_TRUE(LooksUnlocked());
    }
}

// 4. A file the image reader refuses, or an image of another medium than the disk, is refused
// with one message: no question first, and for a file that is no image no disk access.
TEST_F(CommandTest, RestoreRefusesAWrongFileWithOneMessage) {
    const auto text = dir / "notes.txt";
    const std::string words = "This is just a text file, long enough to fill a header.\n";
    WriteAll(text, std::vector<std::uint8_t>(words.begin(), words.end()));
    // A header naming no medium (the name field is garbled), then a whole 360KB payload.
    auto garbled = ImageFileBytes(k360, platform::FormattedFloppyImage(k360));
    garbled[6] = '?';
    WriteAll(dir / "garbled.pld", garbled);
    // A header without the sectors it announces.
    auto cut = ImageFileBytes(k360, platform::FormattedFloppyImage(k360));
    cut.resize(22 + 10 * 512);
    WriteAll(dir / "cut.pld", cut);
    WriteAll(dir / "720.pld", ImageFileBytes(k720, platform::FormattedFloppyImage(k720)));

    struct Row {
        const char* file;
        const char* message;
        bool diskRead;  // the medium in the drive had to be known
    };
    const Row rows[] = {
        {"notes.txt", kNotAnImage, false},
        {"garbled.pld", kNotAnImage, false},
        {"cut.pld", kNotAnImage, false},
        {"720.pld", kWrongFormat, true},
    };
    const auto diskBefore = sim.Disk(0).Bytes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        sim.calls.clear();
        CreateWindows();
        SetFileName(dir / row.file);
        Form1().RestoreToAClick();
        EXPECT_EQ(Port().boxes, (std::vector<std::pair<BoxKind, std::string>>{
                                    {BoxKind::Message, row.message}}));
        EXPECT_EQ(sim.calls.empty(), !row.diskRead);
        EXPECT_TRUE(sim.CallsOf(platform::SimulatedCall::kWrite).empty());
        EXPECT_EQ(Port().transferWindowShows, 0);
        EXPECT_TRUE(LooksUnlocked());
    }
    EXPECT_EQ(sim.Disk(0).Bytes(), diskBefore);
}

// 5 and 10. A save that cannot be written is refused before the disk is read, and says why.
TEST_F(CommandTest, SaveThatCannotBeWrittenIsRefusedBeforeTheDiskIsRead) {
    const auto readOnly = dir / "kept.pld";
    const auto kept = ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "keep me");
    WriteAll(readOnly, kept);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    struct Row {
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {"", "Please select a file name first."},
        {(dir / "no such folder" / "disk.pld").string(),
         "ERROR opening file  " + (dir / "no such folder" / "disk.pld").string() +
             "\nThe folder " + (dir / "no such folder").string() + " does not exist."},
        {readOnly.string(), "ERROR opening file  " + readOnly.string() + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.calls.clear();
        CreateWindows();
        SetFileName(row.name);
        Form1().BtnImageClick();
        ASSERT_EQ(Port().boxes.size(), 1u);
        EXPECT_EQ(Port().boxes[0].first, BoxKind::Message);
        EXPECT_TRUE(StartsWith(Port().boxes[0].second, row.expected)) << Port().boxes[0].second;
        EXPECT_TRUE(sim.calls.empty()) << "the disk was touched";
        EXPECT_EQ(Port().pumps, 0);
        EXPECT_TRUE(LooksUnlocked());
    }
    EXPECT_NE(Port().boxes[0].second.find("read-only"), std::string::npos);
    EXPECT_EQ(ReadAll(readOnly), kept);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);

    // A restore with no name says the same.
    SetFileName("");
    Port().boxes.clear();
    Form1().RestoreToAClick();
    EXPECT_EQ(Port().Texts(), std::vector<std::string>{"Please select a file name first."});
}

// 6. A write-protected disk is told as such on both paths, and the bar and percentage show
// what was written.
TEST_F(CommandTest, WriteProtectedRestoreSaysSoAndShowsWhatWasWritten) {
    const auto image = dir / "restore.pld";
    std::vector<std::uint8_t> sectors = platform::FormattedFloppyImage(k360);
    sectors[300 * 512] = 0x42;
    WriteAll(image, ImageFileBytes(k360, sectors));
    struct Row {
        const char* name;
        int platformId;
        bool writeProtected;
        std::deque<BoxAnswer> answers;  // after the restore question's OK
        std::string message;
        int bar;
        const char* percent;
    };
    const Row rows[] = {
        {"raw path, write-protected", 2, true, {}, "Disk is write protected.", 0, "0%"},
        {"VWIN32, write-protected, Retry", 1, true, {BoxAnswer::Retry},
         "Disk is write protected.", 0, "0%"},
        // Sectors 0-299 written (chunks 0-2), the fourth chunk fails.
        {"raw path, fourth chunk fails", 2, false, {}, "ERROR writing to disk.", 300, "42%"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.SetPlatformId(row.platformId);
        sim.Disk(0).InsertFormatted(k360);
        sim.Disk(0).ClearFaults();
        sim.Disk(0).SetWriteProtected(row.writeProtected);
        if (!row.writeProtected)
            sim.Disk(0).AddWriteError(350);
        CreateWindows();
        SetFileName(image);
        Port().answers = {BoxAnswer::Ok};
        Port().answers.insert(Port().answers.end(), row.answers.begin(), row.answers.end());
        Form1().RestoreToAClick();
        ASSERT_FALSE(Port().boxes.empty());
        EXPECT_EQ(Port().boxes.back().second, row.message);
        EXPECT_EQ(Form3().ProgressBar1->value(), row.bar);
        EXPECT_EQ(Form3().Label1->text().toStdString(), row.percent);
        EXPECT_TRUE(LooksUnlocked());
    }
    sim.Disk(0).SetWriteProtected(false);
}

// 7. No caption is cut: each label's, button's and group's text fits its control, in every
// window, at each window size of the layout's screens (and, run again with QT_SCALE_FACTOR=2,
// at twice the scale).
std::vector<std::string> CutCaptions(QWidget& window) {
    std::vector<std::string> cut;
    auto check = [&](QWidget* widget, const QString& text, int needed) {
        if (!text.isEmpty() && widget->width() < needed)
            cut.push_back(window.objectName().toStdString() + ": \"" + text.toStdString() +
                          "\" needs " + std::to_string(needed) + " pixels, has " +
                          std::to_string(widget->width()));
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->wordWrap() && label->pixmap().isNull())
            check(label, label->text(), label->sizeHint().width());
    }
    for (QRadioButton* radio : window.findChildren<QRadioButton*>())
        check(radio, radio->text(), radio->sizeHint().width());
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        check(button, text, button->fontMetrics().horizontalAdvance(text) + 4);
    }
    // A group's title where the style draws it (Fusion in bold), within the group.
    for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        check(group, group->title(), title.right() + 1);
    }
    return cut;
}

TEST_F(CommandTest, NoCaptionIsCut) {
    CreateWindows();
    TForm1& form = Form1();
    // Shown, so that the groups lay out their items.
    form.show();
    PumpEvents();
    // The layout's screens: 640 x 480, 800 x 600, 1024 x 768, 1280 x 1024.
    const OuterSize sizes[] = {{543, 335}, {679, 419}, {870, 537}, {1087, 716}};
    for (const OuterSize size : sizes) {
        for (const int action : {0, 1}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                         (action == 0 ? " save" : " restore"));
            form.ActionBox->SetItemIndex(action);
            form.SetOuterSize(size.width, size.height);
            form.SetFileListLabel(QStringLiteral("Image Files..."));
            PumpEvents(20);
            EXPECT_EQ(CutCaptions(form), std::vector<std::string>{});
        }
    }
    TForm3& form3 = Form3();
    form3.Label1->setText(QStringLiteral("100%"));
    form3.Label2->show();
    EXPECT_EQ(CutCaptions(form3), std::vector<std::string>{});
    EXPECT_LE(form3.Label2->geometry().right(), form3.width());
    EXPECT_EQ(CutCaptions(form.AboutBox()), std::vector<std::string>{});
}

// 8. While the bad-sector check reads a chunk (up to a second on a real drive), the window
// goes on handling its events.
class SlowReadPlatform : public platform::Platform {
  public:
    explicit SlowReadPlatform(platform::Platform& base) : base_(base) {}
    std::atomic<int> ticks{0};
    int readsWithTicks = 0;
    int slowReads = 0;

    int PlatformId() const override { return base_.PlatformId(); }
    bool DriveBPresent() override { return base_.DriveBPresent(); }
    std::string DriveDevicePath(int drive) override { return base_.DriveDevicePath(drive); }
    std::unique_ptr<platform::RawDrive> OpenRawDrive(int drive, bool forWriting,
                                                     platform::OsError* error) override {
        auto inner = base_.OpenRawDrive(drive, forWriting, error);
        if (!inner)
            return nullptr;
        return std::make_unique<Slow>(std::move(inner), *this);
    }
    std::unique_ptr<platform::VwinDevice> OpenVwin32(std::uint8_t* buffer,
                                                     std::size_t size) override {
        return base_.OpenVwin32(buffer, size);
    }
    std::optional<std::int64_t> GetDiskSize(int drive, platform::OsError* error) override {
        return base_.GetDiskSize(drive, error);
    }
    bool FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& out) override {
        return base_.FindFiles(pattern, out);
    }

  private:
    // A chunk read takes 200 ms; the user interface's timer ticks are counted across it.
    class Slow : public platform::RawDrive {
      public:
        Slow(std::unique_ptr<platform::RawDrive> inner, SlowReadPlatform& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        long long Read(std::uint8_t* buffer, std::size_t size) override {
            if (size >= 100 * 512) {
                const int before = owner_.ticks;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ++owner_.slowReads;
                if (owner_.ticks > before)
                    ++owner_.readsWithTicks;
            }
            return inner_->Read(buffer, size);
        }
        long long Write(const std::uint8_t* buffer, std::size_t size) override {
            return inner_->Write(buffer, size);
        }
        bool Seek(std::uint64_t offset) override { return inner_->Seek(offset); }
        const platform::OsError& LastError() const override { return inner_->LastError(); }
        std::optional<std::uint64_t> MediumBytes() const override { return inner_->MediumBytes(); }

      private:
        std::unique_ptr<platform::RawDrive> inner_;
        SlowReadPlatform& owner_;
    };
    platform::Platform& base_;
};

TEST_F(CommandTest, WindowStaysResponsiveDuringTheBadSectorCheck) {
    const auto image = dir / "restore.pld";
    WriteAll(image, ImageFileBytes(k360, platform::FormattedFloppyImage(k360)));
    SlowReadPlatform slow(sim);
    {
        windowPlatform = &slow;
        CreateWindows();
        SetFileName(image);
        Form1().Checkforbadsectors1->setChecked(true);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++slow.ticks; });
        timer.start(10);
        Port().answers = {BoxAnswer::Ok, BoxAnswer::No};
        Form1().RestoreToAClick();
        timer.stop();
    }

    // 7 whole chunks of a 360KB disk are read by the check.
    EXPECT_EQ(slow.slowReads, 7);
    // Events ran during the reads (all of them but on a machine under heavy load).
    EXPECT_GE(2 * slow.readsWithTicks, slow.slowReads);
    EXPECT_TRUE(Form3().Label2->isHidden());
    EXPECT_TRUE(LooksUnlocked());
}

// 9. Format offers what the drive can take and asks before anything is lost.
TEST_F(CommandTest, FormatOffersTheDrivesOwnMediumAndAsksFirst) {
    const auto floppy = dir / "floppy.img";
    std::vector<std::uint8_t> old = platform::FormattedFloppyImage(MediaTable[0]);
    old[40000] = 0x77;
    WriteAll(floppy, old);
    platform::PathDrivePlatform virtualA(sim, 0, floppy.string());
    windowPlatform = &virtualA;

    for (const BoxAnswer answer : {BoxAnswer::Cancel, BoxAnswer::Ok}) {
        SCOPED_TRACE(answer == BoxAnswer::Ok ? "OK" : "Cancel");
        CreateWindows();
        QStringList offered;
        Form1().formatAnswer = [&](FormatDialog& dialog) {
            for (int i = 0; i < dialog.Capacity->count(); ++i)
                offered.append(dialog.Capacity->itemText(i));
            return int(QDialog::Accepted);
        };
        Port().answers = {answer};
        Form1().FormatAClick();

        EXPECT_EQ(offered, QStringList{"1.44MB 3.5 Disk"});
        ASSERT_FALSE(Port().boxes.empty());
        EXPECT_EQ(Port().boxes[0].first, BoxKind::OkCancel);
        EXPECT_EQ(Port().boxes[0].second,
                  "THIS WILL FORMAT THE DISK IN DRIVE A: (" + floppy.string() +
                      ") AS A 1.44MB 3.5 Disk.\nWARNING: ANY EXISTING DATA ON THIS DISK WILL "
                      "BE LOST.");
        if (answer == BoxAnswer::Cancel) {
            EXPECT_EQ(Port().boxes.size(), 1u);
            EXPECT_EQ(ReadAll(floppy), old);
        } else {
            EXPECT_EQ(Port().boxes.back().second, "The disk in drive A: has been formatted.");
            EXPECT_EQ(ReadAll(floppy)[40000], 0x77) << "a quick format keeps the data area";
            EXPECT_NE(ReadAll(floppy), old);
        }
        EXPECT_TRUE(LooksUnlocked());
    }
}

// 11. A transfer that ends without a new listing leaves the list as it was, under its
// heading.
TEST_F(CommandTest, ListSurvivesACancelledOrDeclinedTransfer) {
    const std::vector<std::uint8_t> disk = Disk360WithReadme();
    const auto image = dir / "listed.pld";
    WriteAll(image, ImageFileBytes(k360, disk));
    struct Row {
        const char* name;
        BoxAnswer second;  // to "Disk OK, Continue with Restore ?" or "Terminate Image Copy ?"
        void (*act)(TestForm1&, const std::filesystem::path& newName);
    };
    const Row rows[] = {
        {"restore declined after the check", BoxAnswer::No,
         [](TestForm1& form, const std::filesystem::path&) {
             form.Checkforbadsectors1->setChecked(true);
             form.RestoreToAClick();
         }},
        {"save to a new name cancelled", BoxAnswer::Yes,
         [](TestForm1& form, const std::filesystem::path& newName) {
             form.EditFileName->setText(QString::fromStdString(newName.string()));
             form.SaveFromAClick();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CreateWindows();
        TestForm1& form = Form1();
        OpenImage(form, image);
        const QString listed = form.Memo3->toPlainText();
        const QString heading = form.LblDisplay->text();
        ASSERT_TRUE(listed.contains("README.TXT")) << listed.toStdString();
        ASSERT_FALSE(form.LblDisplay->isHidden());

        Port().answers = {BoxAnswer::Ok, row.second};
        int pump = 0;
        Port().onPump = [&] {
            if (++pump == 2)
                Form3().BtnCancel->click();
        };
        row.act(form, dir / "new.pld");
        EXPECT_TRUE(Port().answers.empty());
        EXPECT_EQ(form.Memo3->toPlainText(), listed);
        EXPECT_EQ(form.LblDisplay->text(), heading);
        EXPECT_FALSE(form.LblDisplay->isHidden());
    }
}

// 12. A description that cannot be stored names the image and the cause, never a temporary
// file. Folder permissions bind only an ordinary user: ctest runs this under setpriv.
TEST_F(CommandTest, DescriptionInAReadOnlyFolderNamesTheImageAndWhy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user (the setpriv run of this test)";
    const auto folder = dir / "read-only folder";
    std::filesystem::create_directory(folder);
    const auto image = folder / "disk.pld";
    const auto bytes = ImageFileBytes(k360, platform::FormattedFloppyImage(k360), "old");
    WriteAll(image, bytes);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    CreateWindows();
    TestForm1& form = Form1();
    ASSERT_NO_FATAL_FAILURE(ShowActive(form));
    OpenImage(form, image);
    form.Memo1->setFocus();
    QTest::keyClicks(form.Memo1, " new");
    form.EditFileName->setFocus();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

    ASSERT_EQ(Port().boxes.size(), 1u);
    const std::string& message = Port().boxes[0].second;
    EXPECT_NE(message.find(image.string()), std::string::npos) << message;
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    EXPECT_EQ(message.find(".pelidor-"), std::string::npos) << message;
    EXPECT_EQ(ReadAll(image), bytes);
}

// 13. Enter presses the focused button; in the name box it runs the box's check, then the
// action.
TEST_F(CommandTest, EnterPressesTheFocusedButtonAndStartsFromTheNameBox) {
    const auto typed = dir / "typed";
    struct Row {
        const char* name;
        QWidget* (*target)(TForm1&);
    };
    const Row rows[] = {
        {"action button", [](TForm1& f) -> QWidget* { return f.BtnImage; }},
        {"Browse", [](TForm1& f) -> QWidget* { return f.BtnBrowse; }},
        {"file-name box", [](TForm1& f) -> QWidget* { return f.EditFileName; }},
    };
    for (const Row& row : rows) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(row.name) + (key == Qt::Key_Return ? " Return" : " Enter"));
            CreateWindows();
            TestForm1& form = Form1();
            ASSERT_NO_FATAL_FAILURE(ShowActive(form));
            SetFileName(typed);
            QWidget* target = row.target(form);
            // Leaving the name box (it may hold the focus when the window opens) runs its check.
            const bool nameBoxChecked = target == form.EditFileName || form.EditFileName->hasFocus();
            target->setFocus();
            const bool browse = target == form.BtnBrowse;
            if (browse)
                form.fileAnswers = {std::nullopt};
            else
                Port().answers = {BoxAnswer::Cancel};
            QTest::keyClick(target, key);

            if (browse) {
                EXPECT_EQ(form.fileDialogs.size(), 1u);
                EXPECT_TRUE(Port().boxes.empty());
                continue;
            }
            // The box's check has added the extension before the question names the file.
            const std::string name = typed.string() + (nameBoxChecked ? ".pld" : "");
            EXPECT_EQ(form.ImageFileName, name);
            EXPECT_EQ(Port().Texts(),
                      std::vector<std::string>{
                          "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + name});
        }
    }
}

}  // namespace
}  // namespace pelidor::app::test
