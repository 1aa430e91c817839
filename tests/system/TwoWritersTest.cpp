// Two pelidor-cli runs at once that write image files in one folder. Whatever the order in
// which they reach the disk, every image afterwards is one whole image of the disk it belongs
// to, and a run whose change did not land says so by its exit status.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FatTools.h"
#include "SystemSupport.h"
#include "support/TempDir.h"
#include "support/Skips.h"

namespace pelidor {
namespace {

constexpr int kRounds = 50;

struct Disk {
    std::filesystem::path floppy;
    std::vector<std::uint8_t> sectors;
    int mediaCode;
};

// A 1.44MB and a 720K disk, so that an image of one can never pass for the other.
class TwoWriters : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("mkfs.fat") || !test::HaveProgram("timeout")) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and timeout are needed");
        }
        std::filesystem::create_directory(dir / "disks");
        std::filesystem::create_directory(dir / "images");
        for (int i = 0; i < 2; ++i) {
            const MediaEntry& media = MediaTable[i == 0 ? 0 : 2];
            disks[i].floppy = test::MakePatternFloppy(
                dir / "disks" / (i == 0 ? "a.img" : "b.img"), media, 10 + i);
            ASSERT_FALSE(disks[i].floppy.empty());
            disks[i].sectors = test::ReadAll(disks[i].floppy);
            disks[i].mediaCode = media.MediaCode;
        }
    }

    // Starts both commands at the same moment and waits for both; their exit statuses.
    std::array<int, 2> RunTogether(const std::vector<std::string>& first,
                                   const std::vector<std::string>& second) {
        const auto codes = dir / "codes";
        std::string command = "cd " + test::Quote((dir / "images").string()) + " && ";
        for (int i = 0; i < 2; ++i) {
            command += "{ timeout -k 5 60 " + test::CliCommandLine(i == 0 ? first : second) +
                       " </dev/null >/dev/null 2>&1; echo $? >" +
                       test::Quote(codes.string() + std::to_string(i)) + "; } & ";
        }
        command += "wait";
        std::array<int, 2> result{-1, -1};
        for (int i = 0; i < 2; ++i) {
            std::filesystem::remove(codes.string() + std::to_string(i));
        }
        if (test::RunCommand(command) == 0) {
            for (int i = 0; i < 2; ++i) {
                const auto text = test::ReadAll(codes.string() + std::to_string(i));
                result[i] = std::atoi(std::string(text.begin(), text.end()).c_str());
            }
        }
        return result;
    }

    // Which disk the image holds, whole: 0 or 1; -1 when it is neither.
    int DiskIn(const std::filesystem::path& image) const {
        const int code = test::ImageMediaCode(image);
        const auto sectors = test::ImageSectors(image);
        for (int i = 0; i < 2; ++i) {
            if (code == disks[i].mediaCode && sectors == disks[i].sectors) {
                return i;
            }
        }
        return -1;
    }

    // The names in the images folder: a run may leave no temporary file behind.
    std::set<std::string> ImageFolder() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "images")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir dir;
    std::array<Disk, 2> disks;
};

// Two descriptions rewritten at once, each of its own image, in one folder.
TEST_F(TwoWriters, DescribeTwoImagesInOneFolder) {
    const std::array<std::filesystem::path, 2> images = {dir / "images" / "A.pld",
                                                         dir / "images" / "B.pld"};
    const std::array<std::string, 2> words = {"one", "two"};
    std::array<std::string, 2> stored;
    for (int i = 0; i < 2; ++i) {
        stored[i] = words[i] + " 0";
        const auto r = test::RunCliLimited(
            {"save", disks[i].floppy.string(), images[i].string(), "--description", stored[i]});
        ASSERT_EQ(r.exitCode, 0) << test::Excerpt(r.err);
    }
    for (int round = 1; round <= kRounds; ++round) {
        std::array<std::string, 2> texts;
        for (int i = 0; i < 2; ++i) {
            texts[i] = words[i] + " " + std::to_string(round);
        }
        const auto codes = RunTogether({"describe", "A.pld", "--set", texts[0]},
                                       {"describe", "B.pld", "--set", texts[1]});
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", image " + words[i]);
            ASSERT_EQ(DiskIn(images[i]), i);
            const std::string now = test::StoredDescription(images[i]);
            // A run that exits 0 has stored its text; one that did not must say so.
            ASSERT_EQ(now, codes[i] == 0 ? texts[i] : stored[i]) << "exit " << codes[i];
            stored[i] = now;
        }
        ASSERT_EQ(ImageFolder(), (std::set<std::string>{"A.pld", "B.pld"}));
    }
}

// Two saves of different disks into one image file at once.
TEST_F(TwoWriters, SaveTwoDisksIntoOneImage) {
    const auto image = dir / "images" / "X.pld";
    int before = -1;  // which disk the file holds before the round; -1: no file yet
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string tag = std::to_string(round);
        const auto codes =
            RunTogether({"save", disks[0].floppy.string(), "X.pld", "--force", "--description",
                         "A " + tag},
                        {"save", disks[1].floppy.string(), "X.pld", "--force", "--description",
                         "B " + tag});
        const int held = DiskIn(image);
        if (codes[0] != 0 && codes[1] != 0) {
            ASSERT_EQ(held, before) << "both failed, yet the file changed";
        } else {
            ASSERT_TRUE(held == 0 || held == 1) << "not one whole image of either disk";
            // The disk in the file is that of a run that reported success.
            ASSERT_EQ(codes[held], 0) << "exits " << codes[0] << " and " << codes[1];
            ASSERT_EQ(test::StoredDescription(image), (held == 0 ? "A " : "B ") + tag);
        }
        before = held;
        ASSERT_EQ(ImageFolder(), (std::set<std::string>{"X.pld"}));
    }
}

}  // namespace
}  // namespace pelidor
