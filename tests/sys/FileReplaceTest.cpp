// Writing files safely: exclusive temporary files under one pattern, one writer at a time,
// read-only and non-regular targets refused, stale temporary files cleared.
#include "sys/FileReplaceTestHooks.h"
#include "image/ImageFile.h"

#include "support/ExfatFolder.h"
#include "support/Skips.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace pelidor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

const Bytes kNew{'n', 'e', 'w'};
const Bytes kOld{'o', 'l', 'd'};

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TemporaryFileName, OnePatternForEveryTemporaryFile) {
    EXPECT_TRUE(IsTemporaryFileName(".disk.pld.pelidor-aZ09xY"));
    EXPECT_TRUE(IsTemporaryFileName(".x.pelidor-AAAAAA"));
    for (const char* other : {"disk.pld", ".disk.pld.pelidor-tmp", ".disk.pld.pelidor-aZ09x",
                              "disk.pld.pelidor-aZ09xY", "..pelidor-aZ09xY",
                              ".disk.pld.pelidor-aZ09x-", "VORKLEMB.ZYX"}) {
        EXPECT_FALSE(IsTemporaryFileName(other)) << other;
    }
}

TEST(ReplaceFileContents, NewAndExistingTargetsLeaveNothingBeside) {
    TempDir dir;
    ASSERT_TRUE(ReplaceFileContents(dir / "a.pld", {kOld}).Ok);
    EXPECT_EQ(ReadAll(dir / "a.pld"), kOld);
    ASSERT_TRUE(ReplaceFileContents(dir / "a.pld", {kNew, kOld}).Ok);
    EXPECT_EQ(ReadAll(dir / "a.pld"), (Bytes{'n', 'e', 'w', 'o', 'l', 'd'}));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.pld"});
}

#ifndef _WIN32

// Holds an flock on a file as another writer would (flock locks belong to the open file, so a
// second open in this process conflicts like another process).
class OtherWriter {
  public:
    explicit OtherWriter(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

  private:
    int fd_;
    bool locked_ = false;
};

TEST(ReplaceLock, SecondWriterOfOneImageLosesAtOnceAndIsTold) {
    TempDir dir;
    WriteAll(dir / "a.pld", kOld);
    OtherWriter other(dir / "a.pld");
    ASSERT_TRUE(other.locked());
    const ReplaceResult r = ReplaceFileContents(dir / "a.pld", {kNew});
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.FailedAt, ReplaceFault::Create);
    EXPECT_NE(r.Error.find("being changed by another program"), std::string::npos) << r.Error;
    EXPECT_EQ(ReadAll(dir / "a.pld"), kOld);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.pld"});
}

TEST(ReplaceLock, HeldFromTheStartUntilTheRename) {
    TempDir dir;
    WriteAll(dir / "a.pld", kOld);
    ReplaceLock lock;
    ASSERT_EQ(lock.Acquire(dir / "a.pld"), "");
    {
        ReplaceLock second;
        EXPECT_NE(second.Acquire(dir / "a.pld"), "");
    }
    ASSERT_TRUE(ReplaceFileContents(lock, {kNew}).Ok);
    // The lock now covers the file that has the name.
    ReplaceLock third;
    EXPECT_NE(third.Acquire(dir / "a.pld"), "");
    lock.Release();
    EXPECT_EQ(third.Acquire(dir / "a.pld"), "");
    EXPECT_EQ(ReadAll(dir / "a.pld"), kNew);
}

TEST(ReplaceLock, ATargetReplacedMeanwhileIsKeptAndTheWriterLoses) {
    TempDir dir;
    WriteAll(dir / "a.pld", kOld);
    WriteAll(dir / "theirs", {'t'});
    ReplaceLock lock;
    ASSERT_EQ(lock.Acquire(dir / "a.pld"), "");
    SetBeforeRenameHookForTest([&] { fs::rename(dir / "theirs", dir / "a.pld"); });
    const ReplaceResult r = ReplaceFileContents(lock, {kNew});
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("replaced by another program"), std::string::npos) << r.Error;
    EXPECT_EQ(ReadAll(dir / "a.pld"), Bytes{'t'});
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.pld"});
}

TEST(ReplaceLock, ANewTargetCreatedMeanwhileIsNeverOverwritten) {
    TempDir dir;
    ReplaceLock lock;
    ASSERT_EQ(lock.Acquire(dir / "a.pld"), "");
    EXPECT_FALSE(lock.Existed());
    SetBeforeRenameHookForTest([&] { WriteAll(dir / "a.pld", {'t'}); });
    const ReplaceResult r = ReplaceFileContents(lock, {kNew});
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("created by another program"), std::string::npos) << r.Error;
    EXPECT_EQ(ReadAll(dir / "a.pld"), Bytes{'t'});
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.pld"});
}

// Each row is something at the target that no writer may replace.
struct Protected {
    const char* label;
    void (*make)(const fs::path&);
    const char* said;
};
void PrintTo(const Protected& c, std::ostream* os) { *os << c.label; }

class ProtectedTarget : public ::testing::TestWithParam<Protected> {};

TEST_P(ProtectedTarget, IsRefusedWithItsKindAndLeftAsItWas) {
    TempDir dir;
    const fs::path target = dir / "t.pld";
    GetParam().make(target);
    const auto before = fs::symlink_status(target).type();
    EXPECT_NE(WhyNotWritable(target).find(GetParam().said), std::string::npos)
        << WhyNotWritable(target);
    const ReplaceResult r = ReplaceFileContents(target, {kNew});
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(GetParam().said), std::string::npos) << r.Error;
    EXPECT_EQ(fs::symlink_status(target).type(), before);
    for (const auto& name : Names(dir.path())) EXPECT_FALSE(IsTemporaryFileName(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ProtectedTarget,
    ::testing::Values(
        // Mode 444: a rename needs no write permission on the file, so it must be checked.
        Protected{"readOnlyFile",
                  [](const fs::path& p) {
                      WriteAll(p, kOld);
                      fs::permissions(p, fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
                  },
                  "read-only"},
        Protected{"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
        Protected{"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0666); }, "is a FIFO"},
        Protected{"characterDevice",
                  [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
                  "is a character device"},
        Protected{"danglingLink",
                  [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); },
                  "symbolic link to nothing"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReplaceFileContents, WritesThroughASymbolicLinkWhichStaysALink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    WriteAll(dir / "real" / "a.pld", kOld);
    fs::create_symlink(dir / "real" / "a.pld", dir / "link.pld");
    ASSERT_TRUE(ReplaceFileContents(dir / "link.pld", {kNew}).Ok);
    EXPECT_TRUE(fs::is_symlink(dir / "link.pld"));
    EXPECT_EQ(ReadAll(dir / "real" / "a.pld"), kNew);
    EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"a.pld"});
}

// A symbolic link in a folder is followed only where the kernel's fs.protected_symlinks would
// follow it, whatever that setting is: another user's link in a sticky folder that everyone may
// write in never turns a write into one of the file it names.
struct LinkCase {
    const char* label;
    mode_t folderMode;
    bool folderOfOther;  // the folder belongs to the other user
    bool linkOfOther;    // the link belongs to the other user
    bool followed;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class LinkInFolder : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkInFolder, IsFollowedOnlyWhereTheKernelWould) {
    if (!test::RunsAsRoot()) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    constexpr uid_t kOther = 65534;
    const LinkCase& c = GetParam();
    TempDir dir;
    WriteAll(dir / "victim", kOld);
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    if (c.folderOfOther) {
        ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);
    }
    const fs::path link = shared / "a.pld";
    fs::create_symlink(dir / "victim", link);
    if (c.linkOfOther) {
        ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    }

    const ReplaceResult r = ReplaceFileContents(link, {kNew});
    EXPECT_EQ(r.Ok, c.followed) << r.Error;
    EXPECT_EQ(ReadAll(dir / "victim"), c.followed ? kNew : kOld);
    EXPECT_TRUE(fs::is_symlink(link));
    if (!c.followed) {
        EXPECT_EQ(r.Error, link.string() +
                               " is a symbolic link of another user in a folder that everyone "
                               "may write in; it is not followed.");
        EXPECT_EQ(WhyNotWritable(link), r.Error);
        // Through a folder link of the other user too.
        fs::create_directory(dir / "real");
        fs::create_directory_symlink(dir / "real", shared / "sub");
        ASSERT_EQ(::lchown((shared / "sub").c_str(), kOther, kOther), 0);
        WriteAll(dir / "real" / "b.pld", kOld);
        EXPECT_FALSE(ReplaceFileContents(shared / "sub" / "b.pld", {kNew}).Ok);
        EXPECT_EQ(ReadAll(dir / "real" / "b.pld"), kOld);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, LinkInFolder,
    ::testing::Values(LinkCase{"othersLinkInStickyFolder", 01777, false, true, false},
                      LinkCase{"ownLinkInStickyFolder", 01777, false, false, true},
                      LinkCase{"folderOwnersLinkInStickyFolder", 01777, true, true, true},
                      LinkCase{"othersLinkInFolderWithoutStickyBit", 0777, false, true, true},
                      LinkCase{"othersLinkInStickyFolderOnlyItsOwnerWrites", 01755, false,
                               true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Where neither RENAME_NOREPLACE nor hard links exist, a new file is made under its name
// exclusively and written there; an existing one is still replaced by a rename.
TEST(ReplaceFileContents, WritesNewAndExistingFilesOnAFileSystemWithoutHardLinks) {
    TempDir dir;
    test::ExfatFolder exfat(dir.path());
    if (exfat.path().empty()) {
        if (!test::RunsAsRoot()) GTEST_SKIP() << "a loop device needs root";
        PELIDOR_SKIP_FOR_MISSING_TOOL(exfat.missing());
    }
    const fs::path target = exfat.path() / "a.pld";
    const ReplaceResult made = ReplaceFileContents(target, {kOld});
    ASSERT_TRUE(made.Ok) << made.Error;
    EXPECT_EQ(ReadAll(target), kOld);
    const ReplaceResult replaced = ReplaceFileContents(target, {kNew, kOld});
    ASSERT_TRUE(replaced.Ok) << replaced.Error;
    EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w', 'o', 'l', 'd'}));
    EXPECT_EQ(Names(exfat.path()), std::vector<std::string>{"a.pld"});

    // A name taken meanwhile is still never written over.
    ReplaceLock lock;
    ASSERT_EQ(lock.Acquire(exfat.path() / "b.pld"), "");
    SetBeforeRenameHookForTest([&] { WriteAll(exfat.path() / "b.pld", {'t'}); });
    const ReplaceResult lost = ReplaceFileContents(lock, {kNew});
    EXPECT_FALSE(lost.Ok);
    EXPECT_NE(lost.Error.find("created by another program"), std::string::npos) << lost.Error;
    EXPECT_EQ(ReadAll(exfat.path() / "b.pld"), Bytes{'t'});
    EXPECT_EQ(Names(exfat.path()), (std::vector<std::string>{"a.pld", "b.pld"}));
}

TEST(WhyNotWritable, NamesTheFolderThatIsMissingOrNoFolder) {
    TempDir dir;
    WriteAll(dir / "file", kOld);
    EXPECT_EQ(WhyNotWritable(dir / "a.pld"), "");
    EXPECT_NE(WhyNotWritable(dir / "missing" / "a.pld").find("does not exist"), std::string::npos);
    EXPECT_NE(WhyNotWritable(dir / "file" / "a.pld").find("is not a folder"), std::string::npos);
}

TEST(OpenRegularFile, NeverBlocksOnAFifoAndSaysWhatItIs) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0666), 0);
    std::string kind;
    EXPECT_EQ(OpenRegularFile(dir / "f", kind), nullptr);
    EXPECT_EQ(kind, "a FIFO");
    EXPECT_EQ(OpenRegularFile(dir.path(), kind), nullptr);
    EXPECT_EQ(kind, "a folder");
    ImageFileContents contents;
    EXPECT_EQ(ReadImageFile(dir / "f", contents), ImageReadStatus::NotAFile);
    EXPECT_EQ(ImageReadMessage(ImageReadStatus::NotAFile, (dir / "f").string()),
              (dir / "f").string() + " is a FIFO, not a file.");
    EXPECT_EQ(ReadQuestionMediaName(dir / "f"), std::nullopt);
}

void SetAge(const fs::path& p, std::chrono::seconds age) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

TEST(RemoveStaleTemporaryFiles, RemovesOnlyOldUnlockedFilesOfThePattern) {
    TempDir dir;
    const std::vector<std::string> stale{".a.pld.pelidor-Abc123", ".b.img.pelidor-zzzzzz"};
    for (const auto& n : stale) {
        WriteAll(dir / n, kOld);
        SetAge(dir / n, std::chrono::seconds(3600));
    }
    // Kept: a writer still holds it; younger than the cut-off; not of the pattern.
    WriteAll(dir / ".c.pld.pelidor-Locked", kOld);
    SetAge(dir / ".c.pld.pelidor-Locked", std::chrono::seconds(3600));
    OtherWriter writing(dir / ".c.pld.pelidor-Locked");
    ASSERT_TRUE(writing.locked());
    WriteAll(dir / ".d.pld.pelidor-Young1", kOld);
    WriteAll(dir / ".e.pld.pelidor-tmp", kOld);
    SetAge(dir / ".e.pld.pelidor-tmp", std::chrono::seconds(3600));
    fs::create_directory(dir / ".f.pld.pelidor-Folder");
    SetAge(dir / ".f.pld.pelidor-Folder", std::chrono::seconds(3600));

    const auto cutOff = fs::file_time_type::clock::now() - std::chrono::seconds(60);
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path(), cutOff), 2u);
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{".c.pld.pelidor-Locked", ".d.pld.pelidor-Young1",
                                        ".e.pld.pelidor-tmp", ".f.pld.pelidor-Folder"}));
}

TEST(RemoveStaleTemporaryFiles, EveryWriteClearsTheFolderOfLeftoversOfEarlierRuns) {
    TempDir dir;
    WriteAll(dir / ".x.pld.pelidor-Killed", kOld);
    SetAge(dir / ".x.pld.pelidor-Killed", std::chrono::seconds(3600));
    ASSERT_TRUE(ReplaceFileContents(dir / "a.pld", {kNew}).Ok);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.pld"});
}

#endif  // !_WIN32

}  // namespace
}  // namespace pelidor
