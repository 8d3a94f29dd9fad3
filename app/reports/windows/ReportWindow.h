#pragma once
// The frame every report window stands on: a window that shows the newest report of one trace
// subtype of application 2 as the trace service of the connected phone announces it.
//
// How a report window uses it:
//
//     class FrmSNDCP final : public ReportWindow {
//     public:
//         explicit FrmSNDCP(WindowHost& host)
//             : ReportWindow(host, {"FrmSNDCP", "LS - SNDCP", 2, 8, CloseRule::UserClose, FrozenTest::None})
//         {
//             ... build the controls, each with its objectName ...
//             follow(&c2G5TRC::LS2G5SNDCPChange, [this](const Cls2G5SNDCP& r) { ... fill the controls ... });
//         }
//     };
//
// and registers its factory in RegisterReportWindows (RegisterReportWindows.cpp), with the
// kind WindowKind::MdiChild. What the frame does for it:
//  - binds oTrace2G5() to the trace service of the phone connected at load (none when no phone
//    is connected; the window then shows its design texts);
//  - follow(): a report that arrives while the views are frozen is dropped (unless the window
//    has no frozen test); otherwise it becomes the window's newest report of that event, and
//    the window draws the newest one once the reports of the current batch are in. A burst of
//    reports costs one redraw; no report is drawn twice and none older than one drawn. This
//    suits a window whose every report overwrites all it shows;
//  - followEach(): the same frozen test, then every report is drawn at once, in arrival order:
//    for a window whose picture builds up report by report (a chart drawn step by step) or
//    that leaves itself as it was for some reports. A window that must record every report
//    even while frozen (a history) connects to oTrace2G5() itself and calls Frozen() after
//    recording;
//  - at its first show (when the main window has placed it), the default size of the window
//    table, then the layout stored under the window's name, then LayoutRestored() for the
//    window's own sizing; isNormalState() and setFrameSizeTwips()/fitClientTo() serve it;
//  - on close: switches its subtype off (SwitchOff(), by default ChangeConfig(type, subtype,
//    False)) as its close rule says, saves its layout unless told not to, drops its binding.
//    It never refuses a close.
#include "WindowFactories.h"
#include "c2G5IS.h"
#include "c2G5TRC.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCloseEvent;
class QShowEvent;

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    enum class CloseRule {
        UserClose,      // the subtype is switched off only when the user closes the window
        AnyButProgram,  // on every close except the program's unload
        None,           // nothing is sent on close
    };
    enum class FrozenTest {
        Skip,   // reports arriving while the views are frozen are dropped
        None,   // every report is drawn, frozen or not
    };

    struct Traits {
        const char* name;      // the form name: registry key of its layout, objectName
        const char* caption;
        std::int32_t traceType;
        std::int32_t subtype;
        CloseRule closeRule = CloseRule::UserClose;
        FrozenTest frozenTest = FrozenTest::Skip;
    };

    const Traits& traits() const { return traits_; }
    // The trace service the window follows; null when none was bound or it is gone.
    c2G5TRC* oTrace2G5() const { return trace_; }
    // The information service of the phone connected at load (its protocol version); null
    // without a phone.
    c2G5IS* InfosAndSettings() const { return infos_; }

protected:
    ReportWindow(WindowHost& host, const Traits& traits, QWidget* parent = nullptr);

    WindowHost& host() const { return host_; }
    // True while the views are frozen.
    bool Frozen() const { return host_.Frozen(); }

    // Draws the newest report of `event` with `draw`, as the header describes.
    template <class Report>
    void follow(void (c2G5TRC::*event)(const std::shared_ptr<Report>&), std::function<void(const Report&)> draw)
    {
        if (!trace_)
            return;
        auto slot = std::make_shared<Pending<Report>>();
        slot->draw = std::move(draw);
        connect(trace_, event, this, [this, slot](const std::shared_ptr<Report>& report) {
            if (!report || dropsReports())
                return;
            const bool scheduled = slot->newest != nullptr;
            slot->newest = report;
            if (!scheduled)
                QMetaObject::invokeMethod(this, [slot] { slot->drawNewest(); }, Qt::QueuedConnection);
        });
    }

    // Draws every report of `event` with `draw` as it arrives, as the header describes.
    template <class Report>
    void followEach(void (c2G5TRC::*event)(const std::shared_ptr<Report>&), std::function<void(const Report&)> draw)
    {
        if (!trace_)
            return;
        connect(trace_, event, this, [this, draw = std::move(draw)](const std::shared_ptr<Report>& report) {
            if (report && !dropsReports())
                draw(*report);
        });
    }

    // After the stored layout was applied at the first show: the window's own sizing.
    virtual void LayoutRestored() {}
    // Neither minimised nor maximised.
    bool isNormalState() const;
    // Sets the outer size of the window (its MDI frame when it has one), in twips: the size its
    // contents need.
    void setFrameSizeTwips(std::int32_t width, std::int32_t height);
    // Resizes the window's frame so that this widget (the client area) gets `client` pixels,
    // then keeps it inside the MDI area (or the screen) as FctStd::KeepInside does. The client
    // area needs `need` (at most `client`) to show its contents whole: the frame never gets
    // smaller than that, as far as the area holds it.
    void fitClientTo(const QSize& client, const QSize& need);
    // For a window whose size follows its contents: the client area takes `client` exactly,
    // and no more when the frame is laid out larger (Tile leaves it at that size).
    void fitClientTo(const QSize& client);
    // The client size the window needs now (its frame's least size), and the largest client
    // area the MDI area (or the screen) holds for it.
    QSize clientNeed() const;
    QSize clientRoom() const;
    // The widget whose geometry is the window's: its MDI sub-window when it has one.
    QWidget* frame();
    const QWidget* frame() const;
    // Called on the closes the close rule names.
    virtual void SwitchOff();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The frozen test: true while reports are to be dropped.
    bool dropsReports() const { return traits_.frozenTest == FrozenTest::Skip && Frozen(); }

    template <class Report>
    struct Pending {
        std::function<void(const Report&)> draw;
        std::shared_ptr<Report> newest;
        void drawNewest()
        {
            const std::shared_ptr<Report> report = std::move(newest);
            newest.reset();
            if (report)
                draw(*report);
        }
    };

    WindowHost& host_;
    Traits traits_;
    QPointer<c2G5TRC> trace_;
    QPointer<c2G5IS> infos_;
    bool layoutRestored_ = false;
};
