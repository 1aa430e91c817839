// pelidor-cli given a FIFO where it reads or writes an image file, or reads a description:
// every command says what the path is and exits 1 without opening it, and the FIFO, the image
// and the floppy stay as they were. Each run has a time limit, so a command that waits on the
// FIFO fails the test rather than stopping the suite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SystemSupport.h"
#include "support/TempDir.h"

namespace pelidor {
namespace {

// Far longer than a refusal takes: a run still going by then is waiting on the FIFO.
constexpr int kSeconds = 15;

TEST(Fifo, EveryCommandRefusesItAtOnce) {
    if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("timeout")) {
        GTEST_SKIP() << "mkfs.fat and timeout are needed";
    }
    test::TempDir dir;
    const auto fifo = (dir / "pipe.pld").string();
    // Every row starts from a FIFO at that path, whatever the row before left there.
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
        // The FIFO as the image that is read.
        {"info", fifo},
        {"list", fifo},
        {"describe", fifo},
        {"describe", fifo, "--set", "text"},
        {"convert", fifo, (dir / "out.pld").string()},
        {"restore", fifo, floppy.string(), "--yes"},
        // The FIFO as the file that is written, and as the file a description is read from.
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
