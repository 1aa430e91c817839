// An image file without write permission is never changed, whoever runs the program and
// whichever command would write it: the owner of a read-only file in a folder the owner may
// write could rename a new file over it, so the permission of the folder is no guard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "SystemSupport.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

namespace fs = std::filesystem;

// The ordinary user the tests run as: nobody, with no groups.
constexpr int kUser = 65534;

struct Runner {
    const char* name;
    std::string wrapper;
};

TEST(ReadOnlyImage, NoCommandChangesIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to switch to an ordinary user";
    }
    if (!test::HaveProgram("setpriv") || !test::HaveProgram("mkfs.fat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("setpriv and mkfs.fat are needed");
    }
    test::TempDir dir;
    // The ordinary user may pass through the test's folder and write in its own.
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    const auto folder = dir / "user";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    const auto floppy = test::MakePatternFloppy(folder / "floppy.img", MediaTable[0], 20);
    ASSERT_FALSE(floppy.empty());
    const auto image = folder / "kept.pld";
    ASSERT_EQ(test::RunCliLimited({"save", floppy.string(), image.string(), "--description",
                                   "keep me"})
                  .exitCode,
              0);
    const auto before = test::ReadAll(image);
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // Each case starts from the same read-only image of the ordinary user's, whatever the
    // case before it did.
    auto reset = [&] {
        fs::permissions(image, fs::perms::owner_write, fs::perm_options::add);
        test::WriteAll(image, before);
        fs::permissions(image, readOnly);
        return ::chown(image.c_str(), kUser, kUser) == 0;
    };

    const std::vector<Runner> runners = {
        {"ordinary user", "setpriv --reuid=65534 --regid=65534 --clear-groups"},
        {"root", ""},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"describe", image.string(), "--set", "changed"},
        {"save", floppy.string(), image.string(), "--force"},
        {"convert", floppy.string(), image.string(), "--force"},
    };
    for (const auto& runner : runners) {
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(runner.name) + ": " + args[0]);
            ASSERT_TRUE(reset());
            const auto r = test::RunCliLimited(args, runner.wrapper);
            EXPECT_EQ(r.exitCode, 1) << test::Excerpt(r.err);
            EXPECT_TRUE(test::Mentions(r.err, "read-only")) << test::Excerpt(r.err);
            EXPECT_TRUE(test::ReadAll(image) == before) << "the image changed";
            EXPECT_EQ(fs::status(image).permissions() & fs::perms::all, readOnly);
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.insert(entry.path().filename().string());
            }
            EXPECT_EQ(names, (std::set<std::string>{"floppy.img", "kept.pld"}));
        }
    }
}

// A batch whose TEMPLATE lies in a folder the user may not search cannot look for the names
// it saves under: it fails at once with the folder's message, and does not search forever.
TEST(ReadOnlyFolder, ABatchIntoAFolderThatCannotBeSearchedFailsAtOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to switch to an ordinary user";
    }
    if (!test::HaveProgram("setpriv") || !test::HaveProgram("mkfs.fat")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("setpriv and mkfs.fat are needed");
    }
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    const auto own = dir / "user";
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), kUser, kUser), 0);
    const auto floppy = test::MakePatternFloppy(own / "floppy.img", MediaTable[2], 21);
    ASSERT_FALSE(floppy.empty());
    ASSERT_EQ(::chown(floppy.c_str(), kUser, kUser), 0);
    // Readable and writable to the user, but not searchable.
    const auto closed = dir / "closed";
    fs::create_directory(closed);
    ASSERT_EQ(::chown(closed.c_str(), kUser, kUser), 0);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);

    const auto r = test::RunCliLimited({"save", floppy.string(), (closed / "d{n}.pld").string(),
                                        "--batch", "--log", (own / "log.jsonl").string()},
                                       "setpriv --reuid=65534 --regid=65534 --clear-groups", 20);
    EXPECT_EQ(r.exitCode, 1) << test::Excerpt(r.err);
    EXPECT_TRUE(test::Mentions(r.err, "cannot be written in")) << test::Excerpt(r.err);
    EXPECT_TRUE(test::Mentions(r.err, "This disk was not saved.")) << test::Excerpt(r.err);
    fs::permissions(closed, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(closed));
}

}  // namespace
}  // namespace pelidor
