// The AT reply filter on the modem's device: which transfers of a command's echo and reply are
// kept from the ring, when the reply is complete, and how overlong input is handled.
#include "ModemFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serialtest {
namespace {

// One table drives a single modem extension straight through VexaMODEM_ReceiveFilter. Each row
// resets AtCommand, feeds its transfers in order, then checks the Reply event, ReplyOk and Result.
// The rows share that extension, so the reset keeps them independent.
class AtReplyFilterTest : public ModemTest {};

TEST_F(AtReplyFilterTest, EchoAndReplyAreTakenAndTheReplyEndsTheCommand)
{
    struct Case {
        const char* name;
        ULONG enabled;
        std::vector<std::string> transfers;
        std::vector<int> consumed; // per transfer
        bool complete;
        bool ok;
        std::string result;
    };
    const std::string longLine(1024, 'A');
    // Collection goes on past an OK that more text follows: "reply in pieces" ends with all 8 + 6
    // = 14 bytes. With echo and reply in one transfer, the line ends between them are dropped as
    // well, leaving "OK\r\n".
    const Case cases[] = {
        {"echo then OK", 1, {"ATE0", "\r\nOK\r\n"}, {1, 1}, true, true, "\r\nOK\r\n"},
        {"echo then ERROR", 1, {"ATE0", "\r\nERROR\r\n"}, {1, 1}, true, false, "\r\nERROR\r\n"},
        {"data between echo and reply", 1, {"ATE0", "\r\n1\r\n", "\r\nOK\r\n"}, {1, 0, 0}, false, false, ""},
        {"reply without echo", 1, {"\r\nOK\r\n"}, {0}, false, false, ""},
        {"echo and reply in one transfer", 1, {"ATE0\r\r\nOK\r\n"}, {1}, true, true, "OK\r\n"},
        {"reply in pieces", 1, {"ATE0", "\r\nOK\r\n+X", "\r\nOK\r\n"}, {1, 1, 1}, true, true, "\r\nOK\r\n+X\r\nOK\r\n"},
        {"a first piece that does not start a reply", 1, {"ATE0", "\r\nOK", "\r\n"}, {1, 0, 0}, false, false, ""},
        {"a first transfer too long to analyse", 1, {longLine}, {0}, false, false, ""},
        {"filter off: everything is the reply", 0, {"ATE0\r", "\r\nOK\r\n"}, {1, 1}, true, true, "ATE0\r\r\nOK\r\n"},
        {"filter off: a reply over the buffer is dropped", 0, {longLine, "\r\nOK\r\n"}, {1, 1}, false, false, ""},
    };
    SerialExtension* s = add();
    ASSERT_NE(s, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialAtCommand& at = s->AtCommand;
        at.Enabled = c.enabled;
        at.EchoSeen = 0;
        at.CollectedLength = 0;
        at.ResultLength = 0;
        // Five bytes copy the terminator too; EchoLength counts only the four characters.
        std::memcpy(at.Echo, "ATE0", 5);
        at.EchoLength = 4;
        // A completed row leaves the event signalled, which would make a following incomplete row
        // look complete.
        KeClearEvent(&at.Reply);
        for (std::size_t i = 0; i < c.transfers.size(); ++i) {
            std::vector<UCHAR> bytes(c.transfers[i].begin(), c.transfers[i].end());
            // Neither 0 nor 1, so a call that leaves the flag unwritten fails the check.
            UCHAR consumed = 9;
            EXPECT_EQ(VexaMODEM_ReceiveFilter(s, bytes.data(), static_cast<ULONG>(bytes.size()), &consumed),
                      STATUS_SUCCESS);
            EXPECT_EQ(consumed, c.consumed[i]) << "transfer " << i;
        }
        EXPECT_EQ(KeReadStateEvent(&at.Reply) != 0, c.complete);
        // ReplyOk is not reset above, so a false row after a true one relies on the filter
        // clearing it.
        EXPECT_EQ(at.ReplyOk != 0, c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at.Result), at.ResultLength), c.result);
    }
}

} // namespace
} // namespace serialtest
