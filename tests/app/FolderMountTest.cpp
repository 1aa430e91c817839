// File > "Open as Folder" on real FUSE: the image is mounted read-only in the user's runtime
// folder by pelidor-cli, the folder handed to the desktop (a URL handler here stands in for
// the file manager), and unmounted and removed when another image is opened so and when the
// window goes.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CommandTestSupport.h"
#include "FatTools.h"
#include "app/FolderMount.h"
#include "support/Skips.h"

namespace pelidor::app::test {

// Stands in for the file manager: keeps the folders it was asked to show.
class FileManager : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> shown;
  public slots:
    void Show(const QUrl& url) { shown.push_back(url); }
};

namespace {

namespace fs = std::filesystem;
using pelidor::test::HaveFatTools;
using pelidor::test::Quote;
using pelidor::test::ReadAll;
using pelidor::test::RunTool;
using pelidor::test::WriteAll;

// Whether `folder` is a mount point now, as /proc/self/mounts lists them.
bool IsMounted(const fs::path& folder) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point;
    std::string rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == folder.string())
            return true;
    }
    return false;
}

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class OpenAsFolder : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!HaveFatTools())
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        if (!fs::exists("/dev/fuse") || !RunTool("command -v fusermount3 >/dev/null"))
            PELIDOR_SKIP_FOR_MISSING_TOOL("FUSE (/dev/fuse and fusermount3) is needed");
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "Show");
    }
    void TearDown() override {
        CommandTest::TearDown();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    fs::path Disk(const std::string& name, const std::string& text) {
        const fs::path local = dir / (name + ".txt");
        WriteAll(local, std::vector<std::uint8_t>(text.begin(), text.end()));
        const fs::path image = dir / name;
        EXPECT_TRUE(RunTool("mkfs.fat -C " + Quote(image.string()) + " 1440 >/dev/null"));
        EXPECT_TRUE(RunTool("mcopy -i " + Quote(image.string()) + " " + Quote(local.string()) +
                            " ::/README.TXT"));
        return image;
    }
    QAction* Item() { return Form1().findChild<QAction*>(QStringLiteral("OpenAsFolder1")); }

    const fs::path runtime = dir / "runtime";
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", QByteArray(runtime.c_str())};
    ScopedEnv path{"PATH", QByteArray(PELIDOR_CLI_DIR) + ":" + qgetenv("PATH")};
    FileManager files;
};

TEST_F(OpenAsFolder, MountsReadOnlyShowsTheFolderAndUnmountsWhenDone) {
    const fs::path first = Disk("first.img", "the first disk\r\n");
    const fs::path second = Disk("second.img", "the second disk\r\n");
    CreateWindows();
    ASSERT_NE(Item(), nullptr);
    EXPECT_EQ(Item()->text(), "Open as &Folder");
    SetFileName(first);
    Item()->trigger();
    ASSERT_EQ(files.shown.size(), 1u) << (Port().boxes.empty() ? "" : Port().Texts().back());
    const fs::path mounted = files.shown[0].toLocalFile().toStdString();
    EXPECT_EQ(mounted, runtime / "pelidor" / "first.img");
    EXPECT_TRUE(IsMounted(mounted));
    const auto text = ReadAll(mounted / "README.TXT");
    EXPECT_EQ(std::string(text.begin(), text.end()), "the first disk\r\n");
    // Read-only: nothing can be written through the folder, and the image stays as it was.
    const auto before = ReadAll(first);
    std::ofstream(mounted / "NEW.TXT") << "x";
    EXPECT_FALSE(fs::exists(mounted / "NEW.TXT"));

    // Another image opened as a folder takes the place of the first.
    SetFileName(second);
    Item()->trigger();
    ASSERT_EQ(files.shown.size(), 2u) << (Port().boxes.empty() ? "" : Port().Texts().back());
    const fs::path next = files.shown[1].toLocalFile().toStdString();
    EXPECT_FALSE(IsMounted(mounted));
    EXPECT_FALSE(fs::exists(mounted));
    EXPECT_TRUE(IsMounted(next));
    const auto nextText = ReadAll(next / "README.TXT");
    EXPECT_EQ(std::string(nextText.begin(), nextText.end()), "the second disk\r\n");
    EXPECT_EQ(ReadAll(first), before);

    EXPECT_TRUE(Port().boxes.empty()) << Port().Texts().front();

    // The window goes: so does the mount and its folder.
    windows_.reset();
    EXPECT_FALSE(IsMounted(next));
    EXPECT_FALSE(fs::exists(next));
}

// What the mount says when it cannot mount is shown, and no folder is left; without FUSE the
// item says what is missing.
TEST_F(OpenAsFolder, SaysWhyItCannotMount) {
    const fs::path notes = dir / "notes.txt";
    WriteAll(notes, std::vector<std::uint8_t>(3000, 'n'));
    CreateWindows();
    SetFileName(notes);
    Item()->trigger();
    EXPECT_TRUE(files.shown.empty());
    ASSERT_EQ(Port().boxes.size(), 1u);
    EXPECT_NE(Port().Texts()[0].find(notes.string() + " could not be opened as a folder:\n"),
              std::string::npos)
        << Port().Texts()[0];
    EXPECT_TRUE(fs::is_empty(runtime / "pelidor")) << "no folder is left behind";

    SetFileName(Disk("disk.img", "text"));
    {
        const ScopedEnv noFuse("PATH", QByteArray(PELIDOR_CLI_DIR));
        Item()->trigger();
    }
    EXPECT_TRUE(files.shown.empty());
    ASSERT_EQ(Port().boxes.size(), 2u);
    EXPECT_EQ(Port().Texts()[1],
              "Open as Folder needs FUSE, which this system does not have: /dev/fuse and "
              "fusermount3 (Debian's fuse3 package).");
}

}  // namespace
}  // namespace pelidor::app::test

#include "FolderMountTest.moc"
