// What single windows do beyond copying texts: the radio-resource panes and fitting, the RLC
// timeslot colours and fixed layout, the MM ciphering gate and the GMM's fixed size.
#include "ReportWindowFixture.h"

#include "FctStdLayout.h"
#include "FrmLS2G5RLC.h"
#include "FrmLS2G5RR.h"
#include "TextFit.h"

#include <QLabel>

#include <gmock/gmock.h>

using namespace reportwindowtest;

namespace {

class WindowBehaviour : public ReportWindowFixture {
protected:
    QSize clientTwips(const char* name) const
    {
        QWidget* f = form(name);
        return {qRound(f->width() * FctStd::TwipsPerPixelX(f)), qRound(f->height() * FctStd::TwipsPerPixelY(f))};
    }
    std::vector<bool> panesShown() const
    {
        std::vector<bool> shown;
        for (int i = 0; i < 4; ++i)
            shown.push_back(!form("FrmLS2G5RR")->findChild<QWidget*>(QStringLiteral("Pic(%1)").arg(i))->isHidden());
        return shown;
    }
};

TEST_F(WindowBehaviour, TheRadioResourceWindowShowsThePaneOfEachModeAndFitsItselfToIt)
{
    // The client area is the header and the shown pane: the pane's design size, or more where
    // its fields need more in the font in use (their texts read whole).
    const auto fitsPane = [this](int mode, QSize designTwips) {
        QWidget* window = form("FrmLS2G5RR");
        const QWidget* pane = window->findChild<QWidget*>(QStringLiteral("Pic(%1)").arg(mode));
        EXPECT_EQ(window->size(), QSize(pane->geometry().right() + 1, pane->geometry().bottom() + 1)) << mode;
        const QSize client = clientTwips("FrmLS2G5RR");
        EXPECT_GE(client.width(), designTwips.width()) << mode;
        EXPECT_GE(client.height(), designTwips.height()) << mode;
        EXPECT_THAT(TextFit::Misfits(pane), ::testing::IsEmpty()) << mode;
        return client;
    };
    open("FrmLS2G5RR", 2, 3);
    EXPECT_EQ(panesShown(), (std::vector<bool>{true, false, false, false}));
    const QSize idle = fitsPane(0, {3405, 4545});

    struct Step {
        Bytes content;
        std::vector<bool> panes;
        int fitted;          // the pane the window fits, -1: it keeps its size
        QSize designTwips;   // that pane's design client area
    };
    const Step steps[] = {
        {{0x81, 0x5D, 0x22, 0x0A, 0x01, 0x75, 0x2C, 0x04}, {false, true, false, false}, 1, {3405, 2610}},
        {{0x83, 0x5D, 0x2C, 0x3C, 0x02, 0x5D, 0xC5, 0xE1, 0xC3, 0x10, 0x01, 0x00, 0x05, 0x00, 0x09},
         {false, false, false, true}, 3, {3405, 5115}},
        {{0x82}, {false, false, true, false}, -1, {}},   // the packet pane has no size of its own
        {{0x80, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0}, {true, false, false, false}, 0, {3405, 4545}},
    };
    QSize before = idle;
    for (const Step& s : steps) {
        const QSize kept = clientTwips("FrmLS2G5RR");
        report(2, 3, s.content);
        EXPECT_EQ(panesShown(), s.panes) << int{s.content[0]};
        if (s.fitted < 0) {
            EXPECT_EQ(clientTwips("FrmLS2G5RR"), kept);
            continue;
        }
        before = fitsPane(s.fitted, s.designTwips);
        if (s.fitted == 1) {
            EXPECT_LT(before.height(), idle.height());   // the dedicated pane is the smaller
        }
    }
    EXPECT_EQ(before, idle);
    // Maximised, it switches panes but keeps its size.
    frameOf("FrmLS2G5RR")->showMaximized();
    const QSize maximised = frameOf("FrmLS2G5RR")->size();
    report(2, 3, {0x81, 0x5D, 0x22, 0x0A, 0x01, 0x75, 0x2C, 0x04});
    EXPECT_EQ(panesShown(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(frameOf("FrmLS2G5RR")->size(), maximised);
}

TEST_F(WindowBehaviour, RlcTimeslotBoxesTakeTheColourOfTheirCodingScheme)
{
    open("FrmLS2G5RLC", 2, 2);
    EXPECT_EQ(boxText("FrmLS2G5RLC", "LblDownLinkTN(0)"), "-");   // the design text
    // Downlink: timeslot 0 CS-2 (code 1), 1 MCS-6 (code 9), 2 code 13, 3 code 15 (no scheme).
    report(2, 2, {6, 0xF0, 0x91, 0xFD, 0x00, 0x00, 0x2A, 6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    const QColor buttonFace = form("FrmLS2G5RLC")->palette().color(QPalette::Button);
    struct Box {
        const char* name;
        const char* text;
        QColor colour;
    };
    const Box boxes[] = {
        {"LblDownLinkTN(0)", "2", QColor(0, 128, 0)}, {"LblDownLinkTN(1)", "6", QColor(0, 0, 192)},
        {"LblDownLinkTN(2)", "3", QColor(0, 0, 192)}, {"LblDownLinkTN(3)", "T", buttonFace},
        {"LblDownLinkTN(4)", "", buttonFace},         {"LblUpLinkTN(0)", "", buttonFace},
    };
    for (const Box& b : boxes) {
        auto* label = form("FrmLS2G5RLC")->findChild<QLabel*>(QString::fromLatin1(b.name));
        ASSERT_NE(label, nullptr) << b.name;
        EXPECT_EQ(label->text().toStdString(), b.text) << b.name;
        EXPECT_EQ(label->palette().color(QPalette::Window), b.colour) << b.name;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(224, 224, 0)) << b.name;
    }
    // A report without the allocation returns every box to empty button face.
    report(2, 2, {6, 0x00, 0x91, 0xFD, 0x00, 0x00, 0x2A, 6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(boxText("FrmLS2G5RLC", "LblDownLinkTN(0)"), "");

    // Never resizable; its close stores where the user left it, as every report window's does.
    EXPECT_EQ(frameOf("FrmLS2G5RLC")->minimumSize(), frameOf("FrmLS2G5RLC")->maximumSize());
    frameOf("FrmLS2G5RLC")->close();
    EXPECT_EQ(stored(QStringLiteral("WindowState"), QStringLiteral("FrmLS2G5RLC")), QStringLiteral("0"));
}

TEST_F(WindowBehaviour, TheGmmWindowAlwaysComesBackAtItsOwnSize)
{
    setting(QStringLiteral("Width"), 9000, QStringLiteral("FrmLSGMM"));
    setting(QStringLiteral("Height"), 1500, QStringLiteral("FrmLSGMM"));
    setting(QStringLiteral("Left"), 600, QStringLiteral("FrmLSGMM"));
    open("FrmLSGMM", 2, 6);
    QWidget* sub = frameOf("FrmLSGMM");
    // Its own size is 3825 x 5025 twips, grown where its texts need more in the font in use;
    // never the stored 9000 x 1500.
    const QSize own(qRound(3825 / FctStd::TwipsPerPixelX(sub)), qRound(5025 / FctStd::TwipsPerPixelY(sub)));
    EXPECT_GE(sub->width(), own.width());
    EXPECT_GE(sub->height(), own.height());
    EXPECT_LT(sub->width(), qRound(9000 / FctStd::TwipsPerPixelX(sub)));
    EXPECT_EQ(sub->x(), qRound(600 / FctStd::TwipsPerPixelX(sub)));

    // Reopened maximised: it keeps that state and is not resized.
    sub->close();
    runFor(100);
    setting(QStringLiteral("WindowState"), 2, QStringLiteral("FrmLSGMM"));
    open("FrmLSGMM", 2, 6);
    EXPECT_TRUE(frameOf("FrmLSGMM")->isMaximized());
}

class OldPhone : public WindowBehaviour {
protected:
    void SetUp() override
    {
        protocolVersion = QStringLiteral("4.04.00");
        WindowBehaviour::SetUp();
    }
};

TEST_F(WindowBehaviour, ALaterPhoneGetsTheMmCipheringPartEnabled)
{
    open("FrmLSMM", 2, 5);
    for (const char* name : {"TxtAlgo", "TxtKcNumber", "TxtCipheringKey", "Lbl(0)", "Lbl(2)"})
        EXPECT_TRUE(form("FrmLSMM")->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;
}

TEST_F(OldPhone, APhoneOfProtocol40400GetsTheMmCipheringPartDisabledAndEmpty)
{
    open("FrmLSMM", 2, 5);
    report(2, 5, {0x01, 0x2A, 0x3B, 0xC4, 0x5D, 0x02, 0xF8, 0x01, 0x1B, 0x58, 0x0A, 0xE1, 0xF0, 0x01, 0x0F, 0x1E,
                  0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x05});
    EXPECT_EQ(boxText("FrmLSMM", "TxtTMSI"), "2A 3B C4 5D");
    for (const char* name : {"TxtAlgo", "TxtKcNumber", "TxtCipheringKey"}) {
        auto* box = form("FrmLSMM")->findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_FALSE(box->isEnabled()) << name;
        EXPECT_EQ(box->text(), QString()) << name;
        EXPECT_EQ(box->palette().color(QPalette::Base), form("FrmLSMM")->palette().color(QPalette::Button)) << name;
    }
    EXPECT_FALSE(form("FrmLSMM")->findChild<QWidget*>(QStringLiteral("Lbl(1)"))->isEnabled());
}

} // namespace
