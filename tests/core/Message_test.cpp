#include <gtest/gtest.h>

#include "core/Message.h"

namespace pelidor {
namespace {

TEST(Message, IsComposedFromItsIdsEnglishTextAndArguments) {
    struct Row {
        Message message;
        MessageId id;
        std::string text;
    };
    const Row rows[] = {
        {Say(MessageId::WriteProtected), MessageId::WriteProtected, "Disk is write protected."},
        {Say(MessageId::OpenError, {"/tmp/a b.pld\nNo such folder"}), MessageId::OpenError,
         "ERROR opening file  /tmp/a b.pld\nNo such folder"},
        // Each %N once, in the pattern's order; an argument holding "%2" is put in as it is.
        {Say(MessageId::RestoreQuestion, {"/tmp/%2.pld", "B:", "720KB 3.5 Disk"}),
         MessageId::RestoreQuestion,
         "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n/tmp/%2.pld   TO DRIVE B:\n\nDisk "
         "drive should contain a 720KB 3.5 Disk\n\nWARNING: ANY EXISTING DATA ON THIS DISK WILL "
         "BE LOST."},
        // A placeholder used twice takes the same argument twice.
        {Say(MessageId::SaveAsSuggested, {"1.2MB 5.25 Disk"}), MessageId::SaveAsSuggested,
         "The boot sector does not say which medium this disk is; the drive's size is that of a "
         "1.2MB 5.25 Disk. Save it as a 1.2MB 5.25 Disk ?"},
        {Message("any text"), MessageId::Untyped, "any text"},
        // Messages said as one: a single one keeps its id, so the window still translates it.
        {JoinLines({Say(MessageId::OpenError, {"/tmp/a.imd"})}), MessageId::OpenError,
         "ERROR opening file  /tmp/a.imd"},
        {JoinLines({Say(MessageId::NotAnImage), Message("a.pld: the payload is cut short.")}),
         MessageId::Untyped,
         "This file does not appear to be a correct image file.\na.pld: the payload is cut short."},
        {JoinLines({}), MessageId::Untyped, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.message.id, row.id);
        EXPECT_EQ(row.message.text, row.text);
    }
    EXPECT_EQ(Say(MessageId::OpenError, {"x"}).args, std::vector<std::string>{"x"});
    // A placeholder without an argument stays as it is.
    EXPECT_EQ(FillPattern("%1 and %2 and %", {"one"}), "one and %2 and %");
}

}  // namespace
}  // namespace pelidor
