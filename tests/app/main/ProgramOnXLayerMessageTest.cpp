// The program on X: the layer-message window while the default phone streams. With its
// auto-scroll flag on, a view at the top shows the newest message whenever it is looked at;
// with "Scroll" off, the rows in view stay the same entries; a click selects the message under
// the pointer, also while new messages wait to be listed.
#include "ProgramOnX.h"

#include "../layermessages/windows/RowsInView.h"
#include "ClsLM.h"
#include "FrmLM.h"
#include "UniformRowTableView.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"

#include <QMdiArea>
#include <QScrollBar>
#include <QToolBar>

#include <memory>
#include <string>

namespace programonx {

class ProgramOnXLayerMessages : public ProgramOnX {
protected:
    // Connects the phone with every trace on and waits until the window holds more messages
    // than it shows; null when it does not.
    FrmLM* streamingWindow()
    {
        connectAndTraceEverything();
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        const QString name = QStringLiteral("FrmLM");
        if (!QTest::qWaitFor([&] { return shownWindow(name) != nullptr; }, 10000))
            return nullptr;
        auto* lm = qobject_cast<FrmLM*>(shownWindow(name));
        // The user brings the window to the front, as a click on it does.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(frameOf(lm)))
            frame->mdiArea()->setActiveSubWindow(frame);
        cAId2G5* phone = connector().ConnectedZelo()->AId2G5();
        QObject::connect(phone->Trace(), &c2G5TRC::LayerMessageChange, lm,
                         [this](const std::shared_ptr<ClsLM>& message) { newest_ = message; });
        QObject::connect(phone->Storage(), &c2G5Storage::MarkerReached, lm, [this] { ++markers_; });
        // The first message has left the view.
        const int rows = lm->GrdMess()->viewport()->height() / qobject_cast<UniformRowTableView*>(lm->GrdMess())->uniformRowHeight() + 5;
        if (!QTest::qWaitFor([&] { return lm->GrdMess()->model()->rowCount() > rows; }, 30000))
            return nullptr;
        return lm;
    }

    // Waits, with the phone streaming, for a moment when every message received is listed.
    bool listed(FrmLM* lm) const
    {
        return QTest::qWaitFor([&] { return newest_ && row(lm, 0) == text(*newest_); }, 5000);
    }

    // A message as the grid shows it: its time and its bytes.
    static std::string text(const ClsLM& message) { return (message.TimeStamp() + QLatin1Char('|') + message.Content()).toStdString(); }
    static std::string row(FrmLM* lm, int r)
    {
        const QAbstractItemModel* rows = lm->GrdMess()->model();
        return (rows->index(r, 0).data().toString() + QLatin1Char('|') + rows->index(r, 4).data().toString()).toStdString();
    }
    // An entry by its place in the arrival order (1 the first), which stays with it as newer
    // ones go in on top; 0 for no row.
    static int arrival(FrmLM* lm, int row) { return row < 0 ? 0 : lm->GrdMess()->model()->rowCount() - row; }
    static int arrivalAt(FrmLM* lm, int y) { return arrival(lm, lm->GrdMess()->indexAt(QPoint(1, y)).row()); }
    // The first and the last entry in view, and the one under the middle.
    static std::vector<int> inView(FrmLM* lm)
    {
        const auto [first, last] = rowsinview::WholeRows(*lm->GrdMess());
        return {arrival(lm, first), arrival(lm, last), arrivalAt(lm, lm->GrdMess()->viewport()->height() / 2)};
    }
    static void clickScroll(FrmLM* lm)
    {
        auto* toolbar = lm->findChild<QToolBar*>(QStringLiteral("cTbrLM"));
        QTest::mouseClick(toolbar->widgetForAction(lm->findChild<QAction*>(QStringLiteral("Scroll"))), Qt::LeftButton);
    }

    static constexpr int kSamples = 10;
    std::shared_ptr<ClsLM> newest_;
    int markers_ = 0;
};

TEST_F(ProgramOnXLayerMessages, TheWindowShowsTheNewestMessageOnTopAndWithScrollOffKeepsItsRows)
{
    FrmLM* lm = streamingWindow();
    ASSERT_NE(lm, nullptr) << "the layer-message window did not fill";
    note(QStringLiteral("the layer-message window streams, auto-scroll on"));
    for (int sample = 0; sample < kSamples; ++sample) {
        QTest::qWait(1000);
        ASSERT_TRUE(listed(lm));
        EXPECT_EQ(lm->GrdMess()->indexAt(QPoint(1, 1)).row(), 0)
            << "second " << sample + 1 << ": the top row in view is not the newest message " << text(*newest_);
    }

    note(QStringLiteral("\"Scroll\" off"));
    clickScroll(lm);
    ASSERT_FALSE(lm->AutoScroll());
    QScrollBar* bar = lm->GrdMess()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    ASSERT_TRUE(listed(lm));
    const std::vector<int> first = inView(lm);
    for (int sample = 0; sample < kSamples; ++sample) {
        QTest::qWait(1000);
        ASSERT_TRUE(listed(lm));
        EXPECT_EQ(inView(lm), first) << "second " << sample + 1 << ": the rows in view moved";
    }
    note(QStringLiteral("markers reached so far: %1").arg(markers_));
}

TEST_F(ProgramOnXLayerMessages, AClickSelectsTheMessageUnderThePointerWhileMessagesStream)
{
    FrmLM* lm = streamingWindow();
    ASSERT_NE(lm, nullptr) << "the layer-message window did not fill";
    QTableView* grid = lm->GrdMess();
    const QPoint at(grid->columnWidth(0) + 4, grid->viewport()->height() / 3);
    for (const bool autoScroll : {true, false}) {
        if (lm->AutoScroll() != autoScroll)
            clickScroll(lm);
        // A marker leaves the cursor on its row number, which then holds a newer entry: a click
        // that a marker follows before the look is made again.
        for (int markers = -1; markers != markers_;) {
            markers = markers_;
            // The click comes while the message just received waits to be listed.
            int clicked = 0;
            const QMetaObject::Connection during = QObject::connect(
                connector().ConnectedZelo()->AId2G5()->Trace(), &c2G5TRC::LayerMessageChange, lm, [&] {
                    if (clicked != 0)
                        return;
                    clicked = arrivalAt(lm, at.y());
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
                });
            ASSERT_TRUE(QTest::qWaitFor([&] { return clicked != 0; }, 5000));
            QObject::disconnect(during);
            ASSERT_TRUE(listed(lm));
            if (markers != markers_)
                continue;
            const int rows = grid->model()->rowCount();
            EXPECT_EQ(rows - lm->CurrentCell().x(), clicked) << "auto-scroll " << autoScroll << ": the cursor is on another message";
            EXPECT_EQ(rows - grid->currentIndex().row(), clicked) << "auto-scroll " << autoScroll;
            EXPECT_TRUE(grid->selectionModel()->isSelected(grid->currentIndex())) << "auto-scroll " << autoScroll;
            if (!autoScroll) {
                EXPECT_EQ(arrivalAt(lm, at.y()), clicked) << "the rows under the pointer moved";
            }
        }
    }
}

} // namespace programonx
