#pragma once
// The mapping window inside the running main window, on the in-process connector server: a
// recorded walk (three markers with layer-1 reports between them) written as a trace file,
// and a floor plan the fixture draws itself.
#include "MainWindowFixture.h"

#include "FormRegistry.h"
#include "FrmMapping.h"
#include "FrmRxLevelLegend.h"
#include "MappingWalk.h"
#include "RegisterMappingWindows.h"

#include <QTreeWidget>

namespace mappingtest {

using linktest::TimedFrame;

class MappingWindowFixture : public mainwindowtest::MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        RegisterMappingWindows(windows);
    }

    // Starts the program and shows the mapping window.
    FrmMapping& showMapping(const QStringList& arguments = {})
    {
        start(arguments);
        if (!FormRegistry::global().find(QStringLiteral("FrmMapping")))
            window->ShowForm(QStringLiteral("FrmMapping"));
        settle();
        return *mapping();
    }
    static FrmMapping* mapping()
    {
        return qobject_cast<FrmMapping*>(FormRegistry::global().find(QStringLiteral("FrmMapping")));
    }

    QString writeWalk(const QString& name = QStringLiteral("walk.zf2"))
    {
        std::vector<TimedFrame> frames;
        int ms = 0;
        for (const WalkFrame& f : Walk())
            frames.push_back({ms += 480, f.frame});
        return writeTrace(name, frames);
    }

    QString drawPlan(const QString& name = QStringLiteral("plan.png"), const char* format = "PNG")
    {
        const QString path = TempPath(name);
        EXPECT_TRUE(FloorPlan().save(path, format));
        return path;
    }

    // Opens the walk and the plan and lets the private connection come up.
    void openWalk(FrmMapping& form)
    {
        ASSERT_EQ(form.OpenQzfFile(writeWalk()), 0);
        settle();
        ASSERT_EQ(form.OpenMapp(drawPlan()), 0);
    }

    static void place(FrmMapping& form, int marker, QPointF centre)
    {
        form.PicMapping_DragOver(marker, centre);
        form.PicMapping_DragDrop(marker, centre);
    }

    static QTreeWidget* list(FrmMapping& form) { return form.findChild<QTreeWidget*>(QStringLiteral("LstMarker")); }
};

} // namespace mappingtest
