/*
 * Compares what a test expected with what was recorded, and on a mismatch reports the first
 * difference with both sides in hex. Byte buffers are compared whole; a log is first reduced to
 * its setup packets, which are then compared in order.
 */
#include "usbsim/Expect.h"

namespace usbsim {

::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    return ::testing::AssertionFailure() << "bytes differ at offset " << at << "\n  expected: [" << hex(expected)
                                         << "]\n    actual: [" << hex(actual) << "]";
}

::testing::AssertionResult sameSetups(const std::vector<Bytes>& expected, const std::vector<LogEntry>& log)
{
    std::vector<Bytes> actual;
    for (const LogEntry& e : log)
        if (e.kind == LogEntry::Kind::Control || e.kind == LogEntry::Kind::SelectConfiguration ||
            e.kind == LogEntry::Kind::SelectInterface)
            actual.push_back(e.setup.bytes());
    // Runs to the longer of the two lists, so a missing or surplus packet is held against an empty
    // buffer and fails instead of being ignored.
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        const Bytes none;
        const Bytes& want = i < expected.size() ? expected[i] : none;
        const Bytes& got = i < actual.size() ? actual[i] : none;
        if (want != got)
            return ::testing::AssertionFailure() << "setup packet " << i << " of " << actual.size() << " differs"
                                                 << "\n  expected: [" << hex(want) << "]\n    actual: [" << hex(got)
                                                 << "]";
    }
    return ::testing::AssertionSuccess();
}

} // namespace usbsim
