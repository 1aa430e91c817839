// pelidor-cli opens each path with O_NONBLOCK, asks fstat what the descriptor is and goes on
// only with a regular file; open(2) of a FIFO that no process writes to would not return.
// The test puts a FIFO where each command takes its image, its output file or the text of
// --set-file, and expects exit status 1 with the FIFO, the saved image and the floppy file
// as they were before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SystemSupport.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

// Far longer than any of these commands takes.
constexpr int kSeconds = 15;

TEST(Fifo, EveryCommandRefusesItAndLeavesTheFilesAsTheyWere) {
    if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("timeout")) {
        PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and timeout are needed");
    }
    test::TempDir dir;
    const auto fifo = (dir / "pipe.pld").string();
    // Made again before a command if the one before put something else there.
    auto isFifo = [&fifo] {
        struct stat st {};
        return ::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    auto makeFifo = [&] {
        if (isFifo()) {
            return true;
        }
        ::unlink(fifo.c_str());
        return ::mkfifo(fifo.c_str(), 0666) == 0;
    };
    const auto floppy = test::MakePatternFloppy(dir / "floppy.img", MediaTable[0], 30);
    ASSERT_FALSE(floppy.empty());
    const auto image = (dir / "disk.pld").string();
    ASSERT_EQ(test::RunCliLimited({"save", floppy.string(), image}).exitCode, 0);
    const auto floppyBefore = test::ReadAll(floppy);
    const auto imageBefore = test::ReadAll(image);

    const std::vector<std::vector<std::string>> commands = {
        // Read as an image.
        {"info", fifo},
        {"list", fifo},
        {"describe", fifo},
        {"describe", fifo, "--set", "text"},
        {"convert", fifo, (dir / "out.pld").string()},
        {"restore", fifo, floppy.string(), "--yes"},
        // Written to, or read as a description.
        {"convert", floppy.string(), fifo, "--force"},
        {"save", floppy.string(), fifo, "--force"},
        {"describe", image, "--set-file", fifo},
    };
    for (const auto& args : commands) {
        std::string name;
        for (const auto& a : args) {
            name += (a == fifo ? "FIFO" : a.find('/') != std::string::npos ? "FILE" : a) + " ";
        }
        SCOPED_TRACE(name);
        ASSERT_TRUE(makeFifo());
        const auto r = test::RunCliLimited(args, "", kSeconds);
        EXPECT_EQ(r.exitCode, 1) << test::Excerpt(r.err);
        EXPECT_TRUE(test::ReadAll(floppy) == floppyBefore) << "the floppy changed";
        EXPECT_TRUE(test::ReadAll(image) == imageBefore) << "the image changed";
        EXPECT_TRUE(isFifo()) << "the FIFO was replaced";
    }
}

}  // namespace
}  // namespace pelidor
