/*
 * Checks how ClsNASMM decodes a type 2, subtype 5 trace frame and exports it. Contents are put
 * together from a head, a PLMN list and a key block, so a test can vary or drop one part. The
 * phone information matters twice: in Decode it decides whether a key block is read, and in the
 * header and row calls it decides whether the three ciphering columns appear. The two uses are
 * independent, so a trace decoded for one phone can be exported for another.
 */
#include "ClsNASMM.h"
#include "NasTestSupport.h"

namespace nasMmTest {

using namespace nas_test;

namespace {

// The two versions sit on either side of the gate. Both objects live at namespace scope, so the
// fuzz lambda can use them without a capture.
const FakeMobileInfo kLaterPhone("4.04.01");
const FakeMobileInfo kGatePhone("4.04.00"); // equal is not later

// Ciphering flag set, TMSI, PLMN 208-10, LAC 7000, T3212 60 min, state "IDLE UPDATED"
// (upper bits set to check the mask), two equivalent PLMNs, then a key block.
const Bytes kHead = {0x01, 0x2A, 0x3B, 0xC4, 0x5D, 0x02, 0xF8, 0x01, 0x1B, 0x58, 0x0A, 0xE1};
// The low four bits of the first octet are the count, so 0xF2 announces two entries: 208-02 and
// 208-15.
const Bytes kList = {0xF2, 0x02, 0xF8, 0x20, 0x02, 0xF8, 0x51};
// One octet that is not zero when a key follows, eight key octets, then an octet with the sequence
// number in its low three bits.
const Bytes kKeyBlock = {0x01, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x05};

// The two equivalent PLMNs are already in this text, so 26 stars complete the 30 list columns.
const QString kRowStart = QStringLiteral("1234567;longitude;latitude;IDLE UPDATED;2A 3B C4 5D;208;10;7000;60 mn;"
                                         "208;02;208;15;");

ClsNASMM Decoded(const Bytes& content, const MobileInfo* info, std::uint32_t time = 1234567)
{
    ClsNASMM mm;
    mm.Decode(TraceFrame(2, 5, content, time), info);
    return mm;
}

} // namespace

TEST(ClsNASMM, WholeRowsOfAPhoneWithCipheringColumns)
{
    ClsNASMM mm = Decoded(Concat({kHead, kList, kKeyBlock}), &kLaterPhone);
    mm.setTimeStamp("00:01:02'003"); // the row keeps the frame's own number

    EXPECT_EQ(mm.TraceName(), "SubType25");
    EXPECT_EQ(mm.ExportFileName(), "LS_MM");
    EXPECT_EQ(mm.TMSI(), "2A 3B C4 5D");
    EXPECT_EQ(mm.PLMN().MCC(), "208");
    EXPECT_EQ(mm.PLMN().MNC(), "10");
    EXPECT_EQ(mm.LAC(), "7000");
    EXPECT_EQ(mm.EquivalentPLMN().count(), 2);
    EXPECT_EQ(mm.CipheringKey(), "0F 1E 2D 3C 4B 5A 69 78");
    // Eight octets of two digits with seven spaces between them: 16 + 7 = 23, with no space at the
    // end.
    EXPECT_EQ(mm.CipheringKey().size(), 23);
    EXPECT_EQ(mm.CipheringAlgo(), "A5/1");
    EXPECT_EQ(mm.KCSequenceNumber(), QVariant(5));

    EXPECT_EQ(mm.TraceColumnHeader(&kLaterPhone),
              "Timestamp;longitude;latitude;state;TMSI;MCC;MNC;LAC;T3212;" + kPlmnListHeader
                  + ";Ciph. Key;Ciph. algo;KC number");
    EXPECT_EQ(mm.FormatToExport(&kLaterPhone), kRowStart + Stars(26) + ";0F 1E 2D 3C 4B 5A 69 78;A5/1;5");
    // Another phone's rows: no ciphering columns.
    for (const MobileInfo* older : {static_cast<const MobileInfo*>(&kGatePhone), static_cast<const MobileInfo*>(nullptr)}) {
        // The object was decoded with a key, yet the columns vanish. Header and row must be asked
        // for with the same phone, or their column counts differ by three.
        EXPECT_EQ(mm.TraceColumnHeader(older),
                  "Timestamp;longitude;latitude;state;TMSI;MCC;MNC;LAC;T3212;" + kPlmnListHeader);
        EXPECT_EQ(mm.FormatToExport(older), kRowStart + Stars(26));
    }
}

TEST(ClsNASMM, CipheringFieldsFollowFlagVersionAndPresence)
{
    // Only bit 0 of the flag octet counts, so 0xFE is clear. A clear flag gives stars in all three
    // fields and no key block is read. A set flag without a key, whether because of the version, a
    // missing phone or a zero presence octet, gives an empty key, A5/1 and 0. In the last case
    // 0xCF has 7 in its low three bits, hence sequence number 7.
    struct Case {
        const char* what;
        std::uint8_t flagByte;
        const MobileInfo* info;
        Bytes tail;
        const char* key;
        const char* algo;
        QVariant sequence;
    };
    const Case cases[] = {
        {"flag clear", 0xFE, &kLaterPhone, kKeyBlock, "***", "***", QVariant("***")},
        {"flag clear, nothing after the list", 0x00, &kLaterPhone, {}, "***", "***", QVariant("***")},
        {"version not later", 0x01, &kGatePhone, {}, "", "A5/1", QVariant(0)},
        {"no phone information", 0x01, nullptr, {}, "", "A5/1", QVariant(0)},
        {"no key block", 0x01, &kLaterPhone, {0x00}, "", "A5/1", QVariant(0)},
        {"other algorithm", 0x01, &kLaterPhone, {0x80, 1, 2, 3, 4, 5, 6, 7, 8, 0xCF}, "01 02 03 04 05 06 07 08", "",
         QVariant(7)},
    };
    for (const Case& c : cases) {
        Bytes head = kHead;
        head[0] = c.flagByte;
        const ClsNASMM mm = Decoded(Concat({head, kList, c.tail}), c.info);
        EXPECT_EQ(mm.CipheringKey(), c.key) << c.what;
        EXPECT_EQ(mm.CipheringAlgo(), c.algo) << c.what;
        EXPECT_EQ(mm.KCSequenceNumber(), c.sequence) << c.what;
        // The row is asked for with the later phone even where another one was used to decode, so
        // that the ciphering columns are there to compare.
        EXPECT_TRUE(mm.FormatToExport(&kLaterPhone)
                        .endsWith(QStringLiteral(";%1;%2;%3").arg(c.key, c.algo, c.sequence.toString())))
            << c.what;
    }
}

TEST(ClsNASMM, StateAndTimerTexts)
{
    const std::map<int, const char*> named = {
        {0, "NULL"}, {1, "IDLE UPDATED"}, {2, "IDLE NOT UPDATED"}, {3, "LOCATION UPDATE INITIATED"},
        {5, "WAITING MM CONNECTION"}, {6, "MM CONNECTION ACTIVATED"}, {7, "IMSI DETACCH INITIATED"},
        {9, "WAIT NETWORK COMMAND"}, {10, "LOCATION UPDATE REJECTED"}, {11, "IDLE NO ROAMING"},
        {12, "IDLE NO IMSI"}, {13, "WAIT RR CONNECTION FOR LOCATION UPDATE"},
        {14, "WAIT RR CONNECTION FOR MM CONNECTION"}, {15, "WAIT RR CONNECTION FOR IMSI DETACH"},
        {17, "WAIT FOR REESTABLISHMENT"}, {23, "LAOCATION UPDATE PENDING"}, {24, "IMSI DETACH PENDING"}};
    // Runs through the 32 values of the five state bits. Codes absent from the map, such as 4, 8
    // and 16, must give the fallback text.
    for (int code = 0; code < 32; ++code) {
        // The ciphering flag in kHead is set, but with no phone information no key block is
        // expected, so the content may end after an empty list.
        Bytes content = Concat({kHead, {0x00}});
        content[11] = static_cast<std::uint8_t>(code);
        const auto it = named.find(code);
        EXPECT_EQ(Decoded(content, nullptr).State(), it == named.end() ? "UNKNOW" : it->second) << code;
    }
    // The timer code counts steps of six minutes, so 10 is 60 and 255 is 1530. Zero is no duration
    // but stands for a timer that does not run out.
    struct Timer { std::uint8_t code; const char* text; };
    for (const Timer& t : {Timer{0, "Infinite"}, {1, "6 mn"}, {10, "60 mn"}, {255, "1530 mn"}}) {
        Bytes content = Concat({kHead, {0x00}});
        content[10] = t.code;
        EXPECT_EQ(Decoded(content, nullptr).T3212(), t.text) << int{t.code};
    }
}

TEST(ClsNASMM, EmptyListAndFifteenEntries)
{
    Bytes content = Concat({kHead, {0x00}, kKeyBlock}); // the key block starts at offset 13
    const ClsNASMM none = Decoded(content, &kLaterPhone, 0);
    EXPECT_EQ(none.EquivalentPLMN().count(), 0);
    EXPECT_EQ(none.FormatToExport(&kLaterPhone),
              "0;longitude;latitude;IDLE UPDATED;2A 3B C4 5D;208;10;7000;60 mn;" + Stars(30)
                  + ";0F 1E 2D 3C 4B 5A 69 78;A5/1;5");

    Bytes full = Concat({kHead, {0x0F}});
    // Entry n ends in n shifted up by four, the second MNC digit, so the fifteenth has MNC 0E. The
    // list pushes the key block to offset 12 + 1 + 45 = 58, and the key is read correctly only if
    // the decoder steps over it in full.
    for (int n = 0; n < 15; ++n)
        full.insert(full.end(), {0x02, 0xF8, static_cast<std::uint8_t>(n << 4)});
    const ClsNASMM many = Decoded(Concat({full, kKeyBlock}), &kLaterPhone);
    ASSERT_EQ(many.EquivalentPLMN().count(), 15);
    EXPECT_EQ(many.EquivalentPLMN().Item(15).MNC(), "0E");
    EXPECT_EQ(many.CipheringKey(), "0F 1E 2D 3C 4B 5A 69 78");
    // Three leading columns, six for state to T3212, 30 for the list and three for ciphering.
    EXPECT_EQ(many.FormatToExport(&kLaterPhone).split(';').size(), 3 + 6 + 30 + 3);
}

TEST(ClsNASMM, ShortFrameRaisesAndLeavesNothing)
{
    const ClsNASMM blank;
    const QString blankRow = blank.FormatToExport(&kLaterPhone);
    EXPECT_EQ(blankRow, "0;longitude;latitude;NULL;00 00 00 00;***;***;0;Infinite;" + Stars(30) + ";***;***;***");
    const Bytes valid = Concat({kHead, kList, kKeyBlock});
    for (std::size_t n = 0; n < valid.size(); ++n) {
        ClsNASMM mm;
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        // The frame time is 99 while a blank row starts with 0, so a time stored before the error
        // would show. Even the cut at 19 octets, right after the list, must fail, because a later
        // phone with the flag set still needs the key block.
        ExpectFrameError([&] { mm.Decode(TraceFrame(2, 5, cut, 99), &kLaterPhone); }, "length " + std::to_string(n));
        EXPECT_EQ(mm.FormatToExport(&kLaterPhone), blankRow) << n;
    }
    // Without the version gate the same frame ends after the list.
    EXPECT_NO_THROW(Decoded(Concat({kHead, kList}), &kGatePhone));
}

TEST(ClsNASMM, RandomFramesNeverFault)
{
    FuzzFrames(2, 5, Concat({kHead, kList, kKeyBlock}), 64, [](const ClsFrame& frame) {
        ClsNASMM mm;
        mm.Decode(frame, &kLaterPhone);
        // Holds for random lists and keys because none of the exported fields can contain a
        // semicolon.
        EXPECT_EQ(mm.FormatToExport(&kLaterPhone).count(';'), mm.TraceColumnHeader(&kLaterPhone).count(';'));
        (void)mm.State();
    });
}

} // namespace nasMmTest
