// The supported-media window against the simulated phone's media: one row per frame type and
// subtype, one column per medium, check marks from the media's bitmaps; the window within the
// MDI area's height, closed by Escape.
#include "StorageWindowFixture.h"

#include "DefMessageType.h"
#include "FrmMedias.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QTableWidget>

#include <gmock/gmock.h>

using namespace storagewindowtest;

namespace {

// Opens the supported-media window through the main window's menu handler and reads its grid back
// cell by cell. The expected marks come from the media objects filled from the simulated phone, so
// the tests follow what that phone reports. MediasWindowWithoutStorage reuses all of it with
// another feature byte and finds a grid without medium columns.
class MediasWindow : public StorageWindowFixture {
protected:
    // Runs the menu handler, lets the pending work settle and returns the grid found by form and
    // object name; the reference holds only while that form stays loaded.
    QTableWidget& open()
    {
        window->MnuISMedia_Click();
        settle();
        return *control<QTableWidget>("FrmMedias", "Grd");
    }
};

TEST_F(MediasWindow, OneRowPerSubtypeAndACheckWhereTheMediumStoresIt)
{
    QTableWidget& grd = open();
    ASSERT_EQ(grd.rowCount(), FrmMedias::HeaderRows + 69);
    ASSERT_EQ(grd.columnCount(), FrmMedias::FixedColumns + medias().count());
    EXPECT_EQ(grd.item(0, 0)->text(), "Type");
    EXPECT_EQ(grd.item(1, 1)->text(), "Subtype");
    EXPECT_EQ(grd.item(0, 2)->text(), "Media");
    EXPECT_EQ(grd.item(1, 2)->text(), "Zelo mem");
    EXPECT_EQ(grd.item(2, 0)->text(), DefMessageType::TypeText2G5(0, false, true));

    // Runs on across the types, so the rows of a type begin where those of the type before it end.
    int row = FrmMedias::HeaderRows;
    for (int type = 0; type < 10; ++type)
        for (int subtype = 0; subtype < FrmMedias::SubtypeCounts[static_cast<std::size_t>(type)]; ++subtype, ++row) {
            EXPECT_EQ(grd.item(row, 0)->data(FrmMedias::FrameTypeRole).toInt(), type);
            EXPECT_EQ(grd.item(row, 1)->text(), DefMessageType::MessageTypeText(type, subtype, false, true));
            for (int k = 0; k < medias().count(); ++k) {
                // The shift binds tighter than &, so this picks the bit numbered subtype: a bitmap
                // of 5 (binary 101) gives a check for subtypes 0 and 2 and a dash for 1.
                const bool set = medias().NewEnum()[static_cast<std::size_t>(k)]->SupportedSubtype(type) >> subtype & 1u;
                QTableWidgetItem* cell = grd.item(row, FrmMedias::FixedColumns + k);
                EXPECT_EQ(cell->data(FrmMedias::CheckedRole).toBool(), set) << type << "/" << subtype << " medium " << k;
                EXPECT_EQ(cell->text(), set ? "" : "-");
            }
        }
}

TEST_F(MediasWindow, ItFitsTheHeightOfTheMdiAreaUnderTheMenusAndEscapeInsideItClosesIt)
{
    QTableWidget& grd = open();
    QWidget* medias = grd.window();
    ASSERT_TRUE(medias->isVisible());
    const QMdiArea* area = window->mdiArea();
    const QRect frame = medias->frameGeometry();
    EXPECT_LE(frame.height(), area->height()) << "a grid taller than the area scrolls";
    const QRect menus(window->menuBar()->mapToGlobal(QPoint(0, 0)), window->menuBar()->size());
    EXPECT_FALSE(frame.intersects(menus)) << "the window at " << frame.y() << " covers the menu bar down to " << menus.bottom();

    // No button closes it: Escape does, from the grid as from the window.
    grd.setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the grid and not to the form, so the key has to find its way up from there.
    QApplication::sendEvent(&grd, &escape);
    EXPECT_FALSE(window->IsFormLoaded(QStringLiteral("FrmMedias")));
}

class MediasWindowWithoutStorage : public MediasWindow {
protected:
    void SetUp() override
    {
        // Has to precede the base SetUp, which builds the phone and its declared capabilities from
        // this field. 0x0E & 0x10 is 0, so the trace storage bit is off.
        features = 0x0E;
        MediasWindow::SetUp();
    }
};

TEST_F(MediasWindowWithoutStorage, NoMediaLeavesTheTwoFixedColumns)
{
    QTableWidget& grd = open();
    EXPECT_EQ(grd.columnCount(), FrmMedias::FixedColumns);
    EXPECT_EQ(grd.rowCount(), FrmMedias::HeaderRows + 69);
}

} // namespace
