// The message decoder window, offscreen: a recording decoder for the call and the tree, and
// the real libpexl.so for a row of the layer-message trace.
#include "FrmLMDecoder.h"

#include "../TestFrames.h"
#include "ClsLM.h"
#include "HexValueBox.h"
#include "LayerMessageDecoder.h"
#include "OleColor.h"
#include "ScriptedDialogs.h"
#include "WindowFactories.h"
#include "RegisterLayerMessageWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using MdlLayerMessageSvc::DecoderBytes;

namespace {

// Keeps one QApplication alive for the whole run, because Qt needs it before the first widget is
// built. It is made in SetUp, once the test run has begun, and destroyed in TearDown before static
// objects go.
class Application : public testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
        // must outlive SetUp and are static.
        static int argc = 1;
        static char name[] = "layermessages_windows_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kApplication = testing::AddGlobalTestEnvironment(new Application);

// Writes down every call and answers with a scripted result and output.
class RecordingDecoder final : public LayerMessageDecoder {
public:
    // The arguments of one call. The message is copied, because the pointer given to the decoder
    // need not stay valid afterwards; the capacity is the size of the output buffer on entry.
    struct Call {
        DecoderBytes message;
        std::int32_t count, category, channel, direction, options;
        std::size_t capacity;
    };
    // Zero stands for a successful decode; the failure tests set negative codes here.
    std::int32_t result = 0;
    DecoderBytes output;
    // When set, the decoder throws instead of answering, as if the library could not be loaded.
    bool unavailable = false;
    std::vector<Call> calls;

    std::int32_t Decode(const std::uint8_t* message, std::int32_t count, std::int32_t category, std::int32_t channel,
                        std::int32_t direction, std::int32_t options, std::vector<std::uint8_t>& out,
                        std::int32_t& outCount) override
    {
        // Recorded before the throw, so that a call which fails is counted as well.
        calls.push_back({DecoderBytes(message, message + count), count, category, channel, direction, options, out.size()});
        if (unavailable)
            throw DecoderUnavailable("libpexl.so: cannot open shared object file");
        // Clipped to the buffer the caller supplied, so a long script is cut off and never written
        // past the end. The buffer itself is not resized; outCount tells how much of it is filled.
        outCount = static_cast<std::int32_t>(std::min(output.size(), out.size()));
        std::copy_n(output.begin(), outCount, out.begin());
        return result;
    }
};

// Builds one output item: 0x02, the caption, then each number as 0xA4 and decimal digits, then
// 0x03. For example, item("B", 2, 1, 0, 4) gives 02 'B' A4 '2' A4 '1' A4 '0' A4 '4' 03.
DecoderBytes item(const std::string& caption, int id, int parent, int offset, int length)
{
    DecoderBytes b = {0x02};
    b.insert(b.end(), caption.begin(), caption.end());
    for (const int n : {id, parent, offset, length}) {
        b.push_back(0xA4);
        const std::string digits = std::to_string(n);
        b.insert(b.end(), digits.begin(), digits.end());
    }
    b.push_back(0x03);
    return b;
}

// Puts items one behind the other without a separator; their own start and end bytes keep them
// apart.
DecoderBytes joined(std::initializer_list<DecoderBytes> items)
{
    DecoderBytes all;
    for (const DecoderBytes& i : items)
        all.insert(all.end(), i.begin(), i.end());
    return all;
}

// Puts the recording decoder and scripted dialogs in place around a real window. Members are built
// in the order of their declaration, so the form exists before the recorder is installed, and the
// form must fetch the decoder when it decodes. The destructor puts the previous decoder back
// before the recorder is destroyed.
class FrmLMDecoderTest : public testing::Test {
protected:
    FrmLMDecoderTest() : previous_(setLayerMessageDecoder(&decoder)), dialogScope_(dialogs) {}
    ~FrmLMDecoderTest() override { setLayerMessageDecoder(previous_); }

    // The enabled state of the four type options, in index order: layer 3 comes first and GAN
    // last.
    std::vector<bool> typeOptionsEnabled() const
    {
        std::vector<bool> on;
        for (int i = 0; i < 4; ++i)
            on.push_back(form.OptMessageType(i)->isEnabled());
        return on;
    }

    RecordingDecoder decoder;
    ScriptedDialogs dialogs;
    FrmLMDecoder form;

private:
    LayerMessageDecoder* previous_;
    ScopedDialogService dialogScope_;
};

} // namespace

TEST_F(FrmLMDecoderTest, ShowsADownlinkLayer3RowAndPassesItsBytes)
{
    // The arguments are the content as hex text, the direction (1 is downlink), the subtype and
    // the name to show.
    form.ShowDecodedLayerMessage(QStringLiteral("06 0D"), 1, 0, QStringLiteral("RR : CHANNEL RELEASE"));

    EXPECT_EQ(form.windowTitle(), QStringLiteral("LM - Decoder"));
    EXPECT_TRUE(form.OptMessageType(FrmLMDecoder::OptLayer3)->isChecked());
    EXPECT_EQ(typeOptionsEnabled(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(form.OptMessageDir(FrmLMDecoder::OptDown)->isChecked());
    EXPECT_FALSE(form.OptMessageDir(FrmLMDecoder::OptUp)->isEnabled());
    ASSERT_EQ(decoder.calls.size(), 1u);
    const RecordingDecoder::Call& call = decoder.calls[0];
    EXPECT_EQ(call.message, (DecoderBytes{0x06, 0x0D}));
    EXPECT_EQ(call.count, 2);
    // Subtype 0 is passed on as category 2. The channel is always given as -1 in this case, and
    // the direction goes through unchanged.
    EXPECT_EQ(call.category, 2);
    EXPECT_EQ(call.channel, -1);
    EXPECT_EQ(call.direction, 1);
    EXPECT_EQ(call.options, 0);
    // The buffer must already have its full size when the decoder is called, since the decoder
    // fills it but does not enlarge it.
    EXPECT_EQ(call.capacity, FrmLMDecoder::DecoderOutputSize);
    EXPECT_EQ(form.TxtType()->text(), QStringLiteral("RR : CHANNEL RELEASE"));
    EXPECT_TRUE(form.CmdEdit()->isEnabled());
    EXPECT_TRUE(form.CmdDecode()->isEnabled());   // the first text raised the box's change
    EXPECT_TRUE(form.HVBMesssage()->Locked());
}

// Runs one form through several subtypes in turn, so it also shows that the option enabled for the
// previous row is disabled again.
TEST_F(FrmLMDecoderTest, SubtypeChoosesTheCategoryAndItsOption)
{
    struct Case {
        std::uint8_t subtype;
        int option;   // -1: none chosen
        std::int32_t category;
    };
    // Subtypes 0 and 2 share the layer 3 option and category 2. Subtypes 3 and 6 match no option
    // and pass category 0, yet the decoder is still called for them.
    for (const Case c : {Case{0, FrmLMDecoder::OptLayer3, 2}, Case{2, FrmLMDecoder::OptLayer3, 2},
                         Case{1, FrmLMDecoder::OptRlcMac, 3}, Case{5, FrmLMDecoder::OptRatscch, 6},
                         Case{7, FrmLMDecoder::OptGan, 7}, Case{3, -1, 0}, Case{6, -1, 0}}) {
        decoder.calls.clear();
        form.ShowDecodedLayerMessage(QStringLiteral("40 94 2B 2B"), 0, c.subtype, QStringLiteral("x"));
        ASSERT_EQ(decoder.calls.size(), 1u);
        EXPECT_EQ(decoder.calls[0].category, c.category) << int(c.subtype);
        EXPECT_EQ(decoder.calls[0].direction, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(form.OptMessageType(i)->isEnabled(), i == c.option) << int(c.subtype) << " option " << i;
        // An option of -1 is no valid index, so there is nothing to look up for those subtypes.
        if (c.option >= 0) {
            EXPECT_TRUE(form.OptMessageType(c.option)->isChecked());
        }
    }
}

TEST_F(FrmLMDecoderTest, GanMessagesLoseTheirFirstByteAndResourceControlTypesTheirDiscriminator)
{
    struct Case {
        const char* content;
        DecoderBytes sent;
    };
    // "04 01 01" first loses 04, then its 01 becomes 00, giving 00 01. "04 01 30" keeps the 01, so
    // the type byte behind the discriminator decides. "04 01" has no type byte left and stays 01,
    // and empty content stays empty.
    for (const Case& c : {Case{"04 01 01", {0x00, 0x01}}, Case{"04 01 30", {0x01, 0x30}}, Case{"04 05 74", {0x00, 0x74}},
                          Case{"04 01", {0x01}}, Case{"", {}}}) {
        decoder.calls.clear();
        form.ShowDecodedLayerMessage(QString::fromLatin1(c.content), 0, 7, QString());
        // Empty content must still lead to one call, with no bytes in it.
        ASSERT_EQ(decoder.calls.size(), 1u);
        EXPECT_EQ(decoder.calls[0].message, c.sent) << c.content;
        EXPECT_EQ(decoder.calls[0].category, 7);
    }
}

TEST_F(FrmLMDecoderTest, OutputItemsBecomeKeyedNodesWithOffsetAndLengthChildren)
{
    // A has parent 0, which places it at the top level; B names A's id 1 as its parent. The node
    // keys are the letter K and the id.
    decoder.output = joined({item("A", 1, 0, 0, 0), item("B", 2, 1, 0, 4)});
    form.ShowDecodedLayerMessage(QStringLiteral("06 0D 00 00"), 1, 0, QString());

    QTreeWidgetItem* a = form.Node(QStringLiteral("K1"));
    QTreeWidgetItem* b = form.Node(QStringLiteral("K2"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->text(0), QStringLiteral("A"));
    // A node with fields below it gets the folder pictures, while B, which has no fields of its
    // own, gets the book.
    EXPECT_EQ(a->data(0, FrmLMDecoder::ImageRole).toString(), QStringLiteral("FolderClose"));
    EXPECT_EQ(a->data(0, FrmLMDecoder::ExpandedImageRole).toString(), QStringLiteral("FolderOpen"));
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->data(0, FrmLMDecoder::ImageRole).toString(), QStringLiteral("Book"));
    // Length 4 brings both child nodes, and the offset is shown even though it is 0: the length
    // decides, not the offset.
    ASSERT_EQ(b->childCount(), 2);
    EXPECT_EQ(b->child(0)->data(0, FrmLMDecoder::KeyRole).toString(), QStringLiteral("K2_off"));
    EXPECT_EQ(b->child(0)->text(0), QStringLiteral("Offset=0"));
    EXPECT_EQ(b->child(0)->data(0, FrmLMDecoder::ImageRole).toString(), QStringLiteral("Offset"));
    EXPECT_EQ(b->child(1)->data(0, FrmLMDecoder::KeyRole).toString(), QStringLiteral("K2_len"));
    EXPECT_EQ(b->child(1)->text(0), QStringLiteral("Length=4"));
    EXPECT_EQ(b->child(1)->data(0, FrmLMDecoder::ImageRole).toString(), QStringLiteral("Length"));
    EXPECT_EQ(a->childCount(), 1);   // length 0: no offset and length nodes
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.TvwMessage()->isVisible());
}

TEST_F(FrmLMDecoderTest, EveryNodeShowsItsPictureAndCaptionWhole)
{
    // Long captions at three depths: indentation, picture and text together need more width the
    // deeper a node lies.
    decoder.output = joined({item("Radio Resources Management Message Type: System Information Type 3", 1, 0, 0, 0),
                             item("Cell Selection Parameters: Cell Reselect Hysteresis 4 dB, MS TXPWR MAX CCH 5", 2, 1, 2, 2),
                             item("Location Area Identification (LAI) - Mobile Country Code 001, Network Code 01", 3, 2, 4, 5)});
    form.ShowDecodedLayerMessage(QStringLiteral("06 1B 00 00 00 00 00 00 00"), 1, 0, QString());
    QTreeWidget* tree = form.TvwMessage();
    // Lets the pending layout run, since the rectangles read below are not settled before that.
    QApplication::processEvents();
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++nodes) {
        const QModelIndex index = tree->indexFromItem(*it);
        // A node under a folded parent has an empty rectangle and would fail the width check
        // without being cut off.
        if ((*it)->parent() && !(*it)->parent()->isExpanded())
            continue;   // the offset and length of a field without fields stay folded
        EXPECT_GE(tree->visualRect(index).width(), tree->sizeHintForIndex(index).width()) << (*it)->text(0).toStdString();
    }
    EXPECT_EQ(nodes, 7);   // three fields, two of them with offset and length
}

TEST_F(FrmLMDecoderTest, ItemsThatCannotBePlacedAreLeftOut)
{
    DecoderBytes out = {'x', 'y'};   // bytes before an item are skipped
    // "Again" repeats id 1 and must not replace "Top", and "Orphan" names a parent 9 that does not
    // exist. "Child" comes after both, so a dropped item must not stop the reading of the rest.
    const DecoderBytes rest = joined({item("Top", 1, 0, 0, 0), item("Again", 1, 0, 0, 0), item("Orphan", 5, 9, 0, 1),
                                      item("Child", 2, 1, 1, 1)});
    out.insert(out.end(), rest.begin(), rest.end());
    out.insert(out.end(), {0x02, 'C', 'u', 't', 0xA4, '3'});   // an item without its end
    decoder.output = out;
    form.ShowDecodedLayerMessage(QStringLiteral("06 0D"), 1, 0, QString());

    ASSERT_EQ(form.TvwMessage()->topLevelItemCount(), 1);
    EXPECT_EQ(form.Node(QStringLiteral("K1"))->text(0), QStringLiteral("Top"));
    EXPECT_EQ(form.Node(QStringLiteral("K2"))->parent(), form.Node(QStringLiteral("K1")));
    // Neither the orphan nor the unfinished item may leave a node behind; looking up an unknown
    // key gives null.
    EXPECT_EQ(form.Node(QStringLiteral("K5")), nullptr);
    EXPECT_EQ(form.Node(QStringLiteral("K3")), nullptr);
}

TEST_F(FrmLMDecoderTest, FailuresShowTheirBoxAndKeepTheTree)
{
    decoder.output = item("Kept", 1, 0, 0, 0);
    form.ShowDecodedLayerMessage(QStringLiteral("06 0D"), 1, 0, QString());
    ASSERT_NE(form.Node(QStringLiteral("K1")), nullptr);
    // The script now holds another caption under the same key. If a failed decode rebuilt the
    // tree, "New" would replace "Kept".
    decoder.output = item("New", 1, 0, 0, 0);

    struct Case {
        std::int32_t result;
        bool unavailable;
        QString prompt;
        QString title;
    };
    // The tail begins with a line break. For a code without a text of its own, such as -7, the
    // prompt is the tail alone and so starts with an empty line.
    const QString tail = QStringLiteral("\r\nThe Layer 3 decoder can not complete decoding !");
    const Case cases[] = {
        {-1000, false, QStringLiteral("The message type is not available.") + tail, QStringLiteral("Layer 3 Decoder")},
        {-1001, false, QStringLiteral("The message type is unknown.") + tail, QStringLiteral("Layer 3 Decoder")},
        {-1002, false, QStringLiteral("The canal type is unknown.") + tail, QStringLiteral("Layer 3 Decoder")},
        {-1003, false, QStringLiteral("The message direction is unknown.") + tail, QStringLiteral("Layer 3 Decoder")},
        {-7, false, tail, QStringLiteral("Layer 3 Decoder")},
        {0, true, QStringLiteral("libpexl.so: cannot open shared object file\r\nSystem can not decode message."), ProgramTitle()},
    };
    // All cases press the button on the same form without a new row, so the tree must survive
    // every failure in turn. The exception case has result 0, which shows that the box comes from
    // the throw; its title is the program's and not the decoder's.
    for (const Case& c : cases) {
        decoder.result = c.result;
        decoder.unavailable = c.unavailable;
        form.CmdDecode_Click();
        ASSERT_FALSE(dialogs.messageBoxes().empty());
        const MessageBoxRequest& box = dialogs.messageBoxes().back();
        EXPECT_EQ(box.prompt, c.prompt);
        EXPECT_EQ(box.title, c.title);
        // Masked because the style can also hold bits for the buttons; the icon alone is compared.
        EXPECT_EQ(box.style & MsgBoxStyle::IconMask, MsgBoxStyle::Exclamation);
        EXPECT_EQ(form.Node(QStringLiteral("K1"))->text(0), QStringLiteral("Kept")) << c.result;
    }
}

TEST_F(FrmLMDecoderTest, EditUnlocksTheBytesAndTheTypedDigitsAreNamed)
{
    form.ShowDecodedLayerMessage(QStringLiteral("06 0D"), 1, 0, QStringLiteral("RR : CHANNEL RELEASE"));
    // The row was shown as downlink layer 3 with the other choices disabled; editing opens them,
    // so the checks below compare against that state.
    form.CmdEdit()->click();
    EXPECT_FALSE(form.HVBMesssage()->Locked());
    EXPECT_EQ(form.HVBMesssage()->Backcolor(), SysColor::Window);
    EXPECT_EQ(typeOptionsEnabled(), (std::vector<bool>{true, true, true, false}));   // GAN keeps its state
    EXPECT_TRUE(form.OptMessageDir(FrmLMDecoder::OptUp)->isEnabled());

    struct Case {
        const char* digits;
        const char* name;
    };
    // The order matters. 0503 has a known discriminator but no known type and shows stars. "05" is
    // too short to name a type, so the name from 0508 before it stays.
    for (const Case c : {Case{"0503", "MM : ***"}, Case{"0508", "MM : LOCATION AREA UPDATE REQUEST"},
                         Case{"05", "MM : LOCATION AREA UPDATE REQUEST"}}) {
        form.HVBMesssage()->setText(QString::fromLatin1(c.digits));
        EXPECT_EQ(form.TxtType()->text(), QString::fromLatin1(c.name)) << c.digits;
    }
    form.HVBMesssage()->setText(QStringLiteral("0508"));
    // The digits are unchanged, but a layer 3 name does not apply to RLC/MAC, so choosing that
    // type must empty the name.
    form.OptMessageType(FrmLMDecoder::OptRlcMac)->click();
    EXPECT_TRUE(form.TxtType()->text().isEmpty());

    decoder.calls.clear();
    form.OptMessageDir(FrmLMDecoder::OptUp)->click();
    form.CmdDecode()->click();
    ASSERT_EQ(decoder.calls.size(), 1u);
    // The bytes come from the edited box and no longer from the row 06 0D; category and direction
    // follow the options clicked since.
    EXPECT_EQ(decoder.calls[0].message, (DecoderBytes{0x05, 0x08}));
    EXPECT_EQ(decoder.calls[0].category, 3);
    EXPECT_EQ(decoder.calls[0].direction, 0);
}

TEST_F(FrmLMDecoderTest, ClickingAFieldHighlightsItsBytes)
{
    // A GAN message: the decoder saw it without its first byte, so the highlight moves one on.
    decoder.output = joined({item("Message", 1, 0, 0, 3), item("Type", 2, 1, 1, 1), item("No place", 3, 1, 0, 0)});
    form.ShowDecodedLayerMessage(QStringLiteral("04 00 01 55"), 0, 7, QString());
    // K2 has offset 1 and length 1 in the bytes the decoder saw. With the dropped first byte added
    // it is byte 2 of the box, and at two digits a byte the highlight starts at digit 4 and covers
    // 2 digits.
    form.TvwMessage_NodeClick(form.Node(QStringLiteral("K2")));
    EXPECT_EQ(form.HVBMesssage()->HighlightStart(), 4);
    EXPECT_EQ(form.HVBMesssage()->HighlightLength(), 2);
    form.TvwMessage_NodeClick(form.Node(QStringLiteral("K3")));
    // A field of length 0 has no place in the message, and clicking it must clear the highlight
    // left by K2.
    EXPECT_EQ(form.HVBMesssage()->HighlightLength(), 0);

    form.ShowDecodedLayerMessage(QStringLiteral("06 0D 00"), 1, 0, QString());
    form.TvwMessage_NodeClick(form.Node(QStringLiteral("K2")));
    // The same field in a layer 3 message: no byte was dropped, so offset 1 is digit 2. The shift
    // of the GAN message before must not linger.
    EXPECT_EQ(form.HVBMesssage()->HighlightStart(), 2);
}

TEST(FrmLMDecoderCatalogue, IsRegisteredByName)
{
    WindowFactories windows;
    RegisterLayerMessageWindows(windows);
    const WindowFactories::Entry* entry = windows.Find(QStringLiteral("FrmLMDecoder"));
    ASSERT_NE(entry, nullptr);
    // The kind makes the main window treat the decoder as one of its inner windows.
    EXPECT_EQ(entry->kind, WindowKind::MdiChild);
}

#ifdef PEXL_LIBRARY_PATH
// A layer-message row of the trace, decoded by libpexl.so as the layer-message window asks for it.
TEST(FrmLMDecoderWithLibrary, RowDecodesAndAClickedFieldHighlightsItsBytes)
{
    PexlLibraryDecoder library(QStringLiteral(PEXL_LIBRARY_PATH));
    // The library object lives on this test's stack, so the previous decoder is kept here and put
    // back at the end.
    LayerMessageDecoder* previous = setLayerMessageDecoder(&library);
    ScriptedDialogs dialogs;
    ScopedDialogService scope(dialogs);

    ClsLM row;
    row.Decode(LayerMessageFrame(2, 0x00, {0x05, 0x18, 0x01}));   // NAS, downlink: MM identity request
    FrmLMDecoder form;
    // The two sides count directions differently: a row's Dir() of 1 is passed as 0, anything else
    // as 1, the window's value for downlink. The name is trimmed because rows store it behind
    // leading blanks.
    form.ShowDecodedLayerMessage(row.Content(), row.Dir() == 1 ? 0 : 1, static_cast<std::uint8_t>(row.SubType()),
                                 row.MessageType().trimmed());
    EXPECT_TRUE(dialogs.messageBoxes().empty());
    ASSERT_GT(form.TvwMessage()->topLevelItemCount(), 0);
    EXPECT_EQ(form.TvwMessage()->topLevelItem(0)->text(0), QStringLiteral("GSM A-I/F DTAP - Identity Request"));

    // Searched by caption through the whole tree, as the library decides how deep the field lies.
    // The third byte is 0x01, whose low three bits 001 are the identity type in this caption.
    QTreeWidgetItem* identity = nullptr;
    for (QTreeWidgetItemIterator it(form.TvwMessage()); *it; ++it) {
        if ((*it)->text(0) == QStringLiteral(".... .001 = Type of identity: IMSI (1)"))
            identity = *it;
    }
    ASSERT_NE(identity, nullptr);
    QTreeWidget* tree = form.TvwMessage();
    // The click needs coordinates inside the viewport, so the node is scrolled into view before
    // its rectangle is read.
    tree->scrollToItem(identity);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(identity).center());
    EXPECT_EQ(form.HVBMesssage()->HighlightStart(), 4);   // the third byte
    EXPECT_EQ(form.HVBMesssage()->HighlightLength(), 2);

    // RATSCCH has no decoder.
    form.ShowDecodedLayerMessage(QStringLiteral("01 02"), 0, 5, QString());
    // Exactly one box: the row decoded before has added none, and this failure may report itself
    // once.
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes()[0].prompt,
              QStringLiteral("The canal type is unknown.\r\nThe Layer 3 decoder can not complete decoding !"));
    setLayerMessageDecoder(previous);
}
#endif
