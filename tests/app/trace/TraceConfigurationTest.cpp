// The trace configuration kept by the trace service: what the phone reports, what the
// service sends to change it, and the reset at the end of a connection.
#include "TraceTestSupport.h"

#include "AppError.h"

#include <gmock/gmock.h>

#include <utility>

using namespace tracetest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture that records each ConfigChange as a pair of type and bitmap, in the order announced, so
// tests can compare the order as well as the values.
class TraceConfiguration : public TraceFixture {
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        QObject::connect(&trace(), &c2G5TRC::ConfigChange, &context,
                         [this](std::int32_t type, std::int32_t bitmap) { changes.emplace_back(type, bitmap); });
    }

    QObject context;
    std::vector<std::pair<std::int32_t, std::int32_t>> changes;
};

using Change = std::pair<std::int32_t, std::int32_t>;

TEST_F(TraceConfiguration, EveryReportedBitmapIsStoredAndAnnouncedEvenWhenUnchanged)
{
    // The third argument is the frame's category. Both 4 and 2, used further down, count as
    // reports of the configuration.
    trace().Decode(configFrame(2, 2, 4, 9));
    EXPECT_EQ(trace().Config(2), 9);
    trace().Decode(configFrame(2, 2, 4, 9));
    trace().Decode(configFrame(2, 7, 2, 0x0F));
    EXPECT_EQ(trace().Config(7), 0x0F);
    // Bit 31 keeps its place: the bitmap reads as a negative 32-bit value.
    trace().Decode(configFrame(2, 0, 2, 0x80000001u));
    // The cast gives -2147483647, the signed reading of the same 32 bits.
    EXPECT_EQ(trace().Config(0), static_cast<std::int32_t>(0x80000001u));
    EXPECT_THAT(changes, ElementsAre(Change{2, 9}, Change{2, 9}, Change{7, 0x0F},
                                     Change{0, static_cast<std::int32_t>(0x80000001u)}));
}

TEST_F(TraceConfiguration, OtherSubtypesCategoriesAndTypesChangeNothing)
{
    trace().Decode(received(2, 2, 3, 2, {0, 4, 0, 0, 0, 9}));   // a reply of subtype 3
    trace().Decode(received(2, 2, 31, 6, {0, 0, 0}));            // an acknowledgement
    trace().Decode(configFrame(2, 3, 4, 9));                     // forcing, not a trace type
    trace().Decode(configFrame(2, 2, 5, 9));                     // an error frame
    EXPECT_THAT(changes, IsEmpty());
    // All types are checked, not just the ones addressed, so a bitmap stored in the wrong place
    // would also be noticed.
    for (int type = 0; type < c2G5TRC::TraceTypeCount; ++type)
        EXPECT_EQ(trace().Config(type), 0) << type;
}

TEST_F(TraceConfiguration, ConfigOutsideTheTenTypesIsAnIndexError)
{
    // The nearest values on either side of the valid range 0 to 9.
    for (const int type : {-1, 10}) {
        try {
            trace().Config(type);
            ADD_FAILURE() << type;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::IndexOutOfRange);
        }
    }
}

TEST_F(TraceConfiguration, ActivateSendsOnlyADifferentBitmap)
{
    trace().Decode(configFrame(2, 2, 4, 9));
    // The stored bitmap is already 9, so there is nothing to send.
    trace().Activate(2, 9);
    EXPECT_THAT(sink.take(), IsEmpty());
    trace().Activate(2, 0x0B);
    // -1 is the signed form of all 32 bits set, and goes out as FFFFFFFF.
    trace().Activate(7, -1);
    EXPECT_THAT(sink.take(), ElementsAre("2 2 31 0 0000000B", "2 7 31 0 FFFFFFFF"));
    // Only a report from the phone updates the stored bitmap, so it stays at 9 until one arrives.
    EXPECT_EQ(trace().Config(2), 9) << "sending changes nothing locally";
}

TEST_F(TraceConfiguration, ChangeConfigSendsTheStoredBitmapWithOneBitChangedAlways)
{
    trace().Decode(configFrame(2, 2, 4, 9));
    // 9 is binary 1001. Setting bit 3 gives 9 again, clearing it gives 1, and setting bit 30 gives
    // 40000009. The last is not 40000001, because every call starts from the stored 9 and not from
    // the bitmap sent before.
    trace().ChangeConfig(2, 3, true);    // already set
    trace().ChangeConfig(2, 3, false);
    trace().ChangeConfig(2, 30, true);
    trace().ChangeConfig(1, 0, false);   // already clear
    EXPECT_THAT(sink.take(), ElementsAre("2 2 31 0 00000009", "2 2 31 0 00000001", "2 2 31 0 40000009", "2 1 31 0 00000000"));
    EXPECT_EQ(trace().Config(2), 9);
}

TEST_F(TraceConfiguration, ActivateAllSendsTheSupportedBitmapsWithoutLocation)
{
    // The arguments are the supported bitmaps of types 0, 1, 2, 7 and 9, in that order.
    declare(0x1F, 0x0F, 0x3FF, 0x0F, 0x07);
    // Type 0 already has its full bitmap, yet ActivateAll sends it again; the comparison made by
    // Activate does not apply here.
    trace().Decode(configFrame(2, 0, 4, 0x1F));
    trace().ActivateAll();
    EXPECT_THAT(sink.take(), ElementsAre("2 0 31 0 0000001F", "2 2 31 0 000003FF", "2 1 31 0 0000000F", "2 7 31 0 0000000F"));
}

TEST_F(TraceConfiguration, DeactivateAllAndRequestConfigIncludeLocationOnlyWhenDeclared)
{
    struct Case {
        std::int32_t location;
        std::vector<std::string> deactivate;
        std::vector<std::string> request;
    };
    // Switching off goes in the order 0, 2, 1, 7, while requests go in the order 0, 1, 2, 7. In
    // the commands, the last number before the bitmap is 0 for a change and 1 for a request, which
    // carries no bitmap.
    const std::vector<std::string> off{"2 0 31 0 00000000", "2 2 31 0 00000000", "2 1 31 0 00000000", "2 7 31 0 00000000"};
    const std::vector<std::string> ask{"2 0 31 1", "2 1 31 1", "2 2 31 1", "2 7 31 1"};
    // The list is taken by value, so off and ask stay unchanged for the other cases.
    auto with = [](std::vector<std::string> list, const char* last) {
        list.emplace_back(last);
        return list;
    };
    const Case cases[] = {
        {0, off, ask},
        {0x07, with(off, "2 9 31 0 00000000"), with(ask, "2 9 31 1")},
        // A declared bitmap with bit 31 set is not 0 either.
        {static_cast<std::int32_t>(0x80000000u), with(off, "2 9 31 0 00000000"), with(ask, "2 9 31 1")},
    };
    for (const Case& c : cases) {
        declare(1, 1, 1, 1, c.location);
        trace().DeactivateAll();
        // take() empties the sink, which keeps the requests that follow apart from these commands.
        EXPECT_EQ(sink.take(), c.deactivate) << c.location;
        trace().RequestConfig();
        EXPECT_EQ(sink.take(), c.request) << c.location;
    }
    trace().RequestConfig(9);
    EXPECT_THAT(sink.take(), ElementsAre("2 9 31 1"));
}

TEST_F(TraceConfiguration, ResetZeroesAndAnnouncesTheDeclaredTypes)
{
    // Types 1 and 9 are declared as 0, that is, not supported.
    declare(0x1F, 0, 0x3FF, 0x0F, 0);
    for (const std::uint8_t type : {0, 1, 2, 7, 9})
        trace().Decode(configFrame(2, type, 4, 3));
    // Drops the five announcements made by the reports above, leaving only those of Reset.
    changes.clear();
    trace().Reset();
    EXPECT_THAT(changes, ElementsAre(Change{0, 0}, Change{2, 0}, Change{7, 0}));
    // Types 1 and 9 are zeroed too, although Reset does not announce them.
    for (const int type : {0, 1, 2, 7, 9})
        EXPECT_EQ(trace().Config(type), 0) << type;
    // Reset is purely local: the phone is told nothing.
    EXPECT_THAT(sink.take(), IsEmpty());
}

TEST_F(TraceConfiguration, DestroyingTheServiceAnnouncesEveryTypeOff)
{
    // This test declares no types itself, and still all five are announced as 0, location
    // included. Only changes is read afterwards, because the service no longer exists.
    mobile.reset();
    EXPECT_THAT(changes, ElementsAre(Change{0, 0}, Change{2, 0}, Change{1, 0}, Change{7, 0}, Change{9, 0}));
}

} // namespace
