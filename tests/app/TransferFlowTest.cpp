// What follows a confirmed save or restore, without the window: TransferFlow::Execute over a
// simulated drive and a scripted user. It reads nothing but the request it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "app/DescriptionFlow.h"
#include "app/TransferFlow.h"
#include "drive/SimulatedDisk.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"

namespace pelidor::app {
namespace {

using pelidor::test::ReadAll;
using pelidor::test::ScriptedPort;
using pelidor::test::WriteAll;

const MediaEntry& k360 = MediaTable[3];

struct NoMemo : DescriptionMemo {
    void Clear() override {}
    void AddLine(const std::string&) override {}
    void ScrollUp(int) override {}
};

class TransferFlowExecute : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.Disk(0).InsertFormatted(k360);
        state.DetectedMedia = HeaderForMedia(k360);
    }

    TransferOutcome Execute(const TransferRequest& request) {
        DescriptionFlow descriptions(port, memo);
        return TransferFlow(state, port, sim).Execute(request, descriptions);
    }
    static std::vector<std::uint8_t> ImageOf(const std::vector<std::uint8_t>& sectors,
                                             const std::string& description = {}) {
        return test::ImageFileBytes(k360, sectors, description);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& e : port.events)
            if (e.kind == ScriptedPort::Kind::Message)
                texts.push_back(e.text);
        return texts;
    }

    platform::SimulatedPlatform sim;
    TransferState state;
    ScriptedPort port;
    NoMemo memo;
    pelidor::test::TempDir dir;
};

// A save over an existing image: its old description is replaced first (should the save
// fail, the image keeps the description the user last committed), then the disk is saved with
// the request's description.
TEST_F(TransferFlowExecute, SaveStoresTheRequestsDescriptionAndSavesTheDisk) {
    const auto image = dir / "disk.pld";
    WriteAll(image, ImageOf(std::vector<std::uint8_t>(k360.Bytes(), 0xE5), "old"));
    TransferRequest request;
    request.imagePath = image.string();
    request.description = "new";
    request.descriptionShown = true;
    const TransferOutcome outcome = Execute(request);

    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.damageReport);
    EXPECT_EQ(ReadAll(image), ImageOf(sim.Disk(0).Bytes(), "new"));
    EXPECT_TRUE(Messages().empty());
}

// Unreadable sectors in a save that ran to its end ask for the damage report; a cancelled
// save, or a restore, never does.
TEST_F(TransferFlowExecute, OnlyASaveWithUnreadableSectorsAsksForTheReport) {
    sim.Disk(0).AddReadError(100, 4);
    TransferRequest request;
    request.imagePath = (dir / "bad.pld").string();
    const TransferOutcome outcome = Execute(request);
    EXPECT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.damageReport);
    EXPECT_FALSE(state.BadSectors.empty());

    sim.Disk(0).ClearFaults();
    request.action = 1;
    const TransferOutcome restored = Execute(request);
    EXPECT_TRUE(restored.done);
    EXPECT_FALSE(restored.damageReport);
}

// Verify After Restore reads back the disk in the request's drive and compares it with the
// request's image: a write the drive lost is reported; without the option nothing is read.
TEST_F(TransferFlowExecute, VerifyAfterRestoreComparesTheRequestsImage) {
    const auto image = dir / "a.pld";
    std::vector<std::uint8_t> sectors(k360.Bytes(), 0x5A);
    WriteAll(image, ImageOf(sectors));
    TransferRequest request;
    request.action = 1;
    request.imagePath = image.string();
    sim.Disk(0).AddLostWrite(300);

    request.verifyAfterRestore = false;
    EXPECT_TRUE(Execute(request).done);
    EXPECT_TRUE(Messages().empty());

    request.verifyAfterRestore = true;
    EXPECT_TRUE(Execute(request).done);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("VERIFY FAILED"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("1 sector/s"), std::string::npos) << messages[0];
}

// A boot sector and a device that disagree on the disk's size: the window tells what the image
// would hold before it asks, as pelidor-cli does; a disk larger than the medium it would be
// saved as is refused before any question.
TEST(TransferFlowPrepare, WarnsOfASizeDisagreementBeforeTheQuestion) {
    const MediaEntry& k144 = MediaTable[0];
    const MediaEntry& k720 = MediaTable[2];
    pelidor::test::TempDir dir;
    struct Row {
        const char* what;
        std::size_t deviceBytes;  // a 720KB file system on a device of this size
        int action;
        std::vector<std::string> texts;  // in the messages, in order, before the question
    };
    const Row rows[] = {
        {"save", k144.Bytes(), 0,
         {"Warning: the boot sector of the disk in A: gives 737280 bytes, but the ",
          " holds 1474560 bytes; the image holds 2880 sectors, those of a 1.44MB 3.5 Disk."}},
        {"agreeing sizes", k720.Bytes(), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::SimulatedPlatform sim;
        std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(k720);
        disk.resize(row.deviceBytes);
        sim.Disk(0).Insert(disk);
        TransferState state;
        ScriptedPort port;
        port.answers = {false};  // No to the save question
        EXPECT_FALSE(TransferFlow(state, port, sim)
                         .Prepare(row.action, 0, (dir / "new.pld").string(), true));
        ASSERT_FALSE(port.events.empty());
        EXPECT_EQ(port.events.back().id, MessageId::SaveQuestion);
        const auto messages = port.TextsOf(ScriptedPort::Kind::Message);
        if (row.texts.empty()) {
            EXPECT_TRUE(messages.empty()) << messages.front();
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        std::size_t at = 0;
        for (const std::string& part : row.texts) {
            at = messages[0].find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\n" << messages[0];
        }
    }
}

}  // namespace
}  // namespace pelidor::app
