// The window program's command line: which argument is the image file, what --help and
// --version ask for, and the image named there shown in the real main window as after Browse.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <vector>

#include "CommandTestSupport.h"
#include "app/StartupArguments.h"
#include "drive/SimulatedDisk.h"

namespace pelidor::app::test {
namespace {

using pelidor::test::WriteAll;
using BoxAnswer = QtUserPort::BoxAnswer;

TEST(StartupArguments, TheImageIsTheFirstArgumentThatIsNoOption) {
    struct Row {
        QStringList arguments;
        QString image;
    };
    const Row rows[] = {
        {{"pelidor"}, ""},
        {{"pelidor", "disk.pld"}, "disk.pld"},
        {{"pelidor", "disk.pld", "second.pld"}, "disk.pld"},
        // An option Qt did not take is passed over, whatever its place.
        {{"pelidor", "--unknown", "disk.pld"}, "disk.pld"},
        {{"pelidor", "-", "disk.pld"}, "disk.pld"},
        // After "--" a name may start with "-"; "--" itself is never the name.
        {{"pelidor", "--", "-odd.pld"}, "-odd.pld"},
        {{"pelidor", "--", "--"}, "--"},
        {{"pelidor", "--"}, ""},
        {{"pelidor", "My Disks/Word 5.5 disk 1.pld"}, "My Disks/Word 5.5 disk 1.pld"},
        // The program name is never the image, even when it looks like one.
        {{"disk.pld"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(ImageFileArgument(row.arguments), row.image);
    }
}

TEST(StartupArguments, HelpAndVersionAreAnsweredBeforeTheWindowOpens) {
    struct Row {
        std::vector<const char*> argv;
        StartupRequest request;
    };
    const Row rows[] = {
        {{"pelidor"}, StartupRequest::OpenWindow},
        {{"pelidor", "disk.pld"}, StartupRequest::OpenWindow},
        {{"pelidor", "-platform", "offscreen", "disk.pld"}, StartupRequest::OpenWindow},
        {{"pelidor", "--help"}, StartupRequest::PrintHelp},
        {{"pelidor", "-h"}, StartupRequest::PrintHelp},
        {{"pelidor", "--version"}, StartupRequest::PrintVersion},
        {{"pelidor", "disk.pld", "--version"}, StartupRequest::PrintVersion},
        {{"pelidor", "--", "--help"}, StartupRequest::OpenWindow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argv.back());
        EXPECT_EQ(RequestedAtStartup(static_cast<int>(row.argv.size()), row.argv.data()),
                  row.request);
    }
    EXPECT_EQ(StartupVersionText(), "pelidor " PELIDOR_VERSION "\n");
    EXPECT_TRUE(StartupHelpText().startsWith("Usage: pelidor [OPTIONS] [IMAGE]\n"));
}

// An image with one file on its disk and a description, so both memos show what was read.
class StartupImageTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        const std::vector<std::uint8_t> disk = Disk360WithReadme();
        WriteAll(dir / "disk.pld", ImageFileBytes(k360, disk, "Word 5.5\r\ndisk 1"));
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
        CreateWindows();
    }
    void TearDown() override {
        QDir::setCurrent(previousDir_);
        CommandTest::TearDown();
    }
    QString Absolute(const char* name) const {
        return QDir::toNativeSeparators(QString::fromStdString((dir / name).string()));
    }

    const MediaEntry& k360 = MediaTable[3];

  private:
    QString previousDir_;
};

TEST_F(StartupImageTest, AnImageOnTheCommandLineIsListedWithItsDescription) {
    // Named relative to the working folder, as a shell passes it; a Qt option stays in front.
    OpenImageFromArguments(Form1(), {"pelidor", "--unknown", "disk.pld"});
    TForm1& form = Form1();
    EXPECT_EQ(form.EditFileName->text(), Absolute("disk.pld"));
    EXPECT_EQ(QString::fromStdString(form.ImageFileName), Absolute("disk.pld"));
    EXPECT_TRUE(form.FromImage1->isEnabled());
    EXPECT_EQ(form.Memo3->toPlainText(), "README.TXT");
    EXPECT_EQ(form.LblDisplay->text(), "Image Files...");
    EXPECT_EQ(form.DescriptionText, "Word 5.5\r\ndisk 1");
    EXPECT_EQ(form.Memo1->toPlainText(), "Word 5.5\ndisk 1\n");
    EXPECT_TRUE(Port().boxes.empty());
}

TEST_F(StartupImageTest, ANameThatDoesNotExistYetIsWhereTheNextSaveGoes) {
    OpenImageFromArguments(Form1(), {"pelidor", "new.pld"});
    TForm1& form = Form1();
    EXPECT_EQ(form.EditFileName->text(), Absolute("new.pld"));
    EXPECT_FALSE(form.FromImage1->isEnabled());
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());
    EXPECT_TRUE(Port().boxes.empty());

    Port().answers = {BoxAnswer::Ok};
    form.BtnImageClick();
    EXPECT_TRUE(std::filesystem::exists(dir / "new.pld"));
}

TEST_F(StartupImageTest, AFileThatIsNoImageIsRefusedWithTheWindowsMessage) {
    WriteAll(dir / "notes.txt", std::vector<std::uint8_t>(100, 'x'));
    OpenImageFromArguments(Form1(), {"pelidor", "notes.txt"});
    EXPECT_EQ(Form1().EditFileName->text(), Absolute("notes.txt"));
    EXPECT_EQ(Port().Texts(),
              std::vector<std::string>({"This file does not appear to be a correct image file."}));
}

TEST_F(StartupImageTest, WithoutAnImageTheWindowStaysAsItStarts) {
    OpenImageFromArguments(Form1(), {"pelidor", "-reverse"});
    EXPECT_TRUE(Form1().EditFileName->text().isEmpty());
    EXPECT_TRUE(Form1().Memo3->toPlainText().isEmpty());
    EXPECT_TRUE(Port().boxes.empty());
}

}  // namespace
}  // namespace pelidor::app::test
