// libpexl.so called from two threads at once, as the program's window thread and a worker of
// its may: the calls are made one at a time, and each thread gets for each message what one
// thread alone gets, under ThreadSanitizer in the test command too.
#include "PexlLoaded.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

using pexltest::library;

struct Message {
    std::vector<std::uint8_t> bytes;
    std::int32_t category;
    std::int32_t direction;
};

const Message kMessages[] = {
    {{0x05, 0x18, 0x01}, PexlLayer3, 1},
    {{0x06, 0x15, 0x36, 0x36, 0x01, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PexlLayer3, 0},
    {{0x41, 0xC0, 0x01, 0x08, 0x01, 0x12, 0x34, 0x56}, PexlLlc, 0},
    {{0x00, 0x01, 0x01, 0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, PexlGan, 0},
};

TEST(PexlThreads, TwoThreadsDecodingAtOnceEachGetWhatOneThreadAloneGets)
{
    std::vector<std::vector<std::uint8_t>> alone;
    for (const Message& m : kMessages)
        alone.push_back(library().run(m.bytes, m.category, m.direction).output);
    constexpr int kRounds = 1000;
    std::vector<int> wrong(2, 0);
    std::latch together(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            together.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                const std::size_t i = static_cast<std::size_t>(round + t) % std::size(kMessages);
                const Message& m = kMessages[i];
                std::vector<std::uint8_t> out(1 << 16);
                std::int32_t count = static_cast<std::int32_t>(out.size());
                const std::int32_t result = library().decode()(m.bytes.data(), static_cast<std::int32_t>(m.bytes.size()),
                                                               m.category, -1, m.direction, 0, out.data(), &count);
                out.resize(static_cast<std::size_t>(count));
                if (result != PexlOk || out != alone[i])
                    ++wrong[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, (std::vector<int>{0, 0}));
}

} // namespace
