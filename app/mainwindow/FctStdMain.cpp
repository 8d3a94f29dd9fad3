#include "FctStdMain.h"

#include "ClsQuelmZeloConnector.h"
#include "DialogPlacement.h"
#include "FctStdWindowSizes.h"
#include "FormRegistry.h"
#include "ReadOnlyBoxKeys.h"
#include "RegisterProgramWindows.h"
#include "ZeloprotService.h"

namespace FctStd {

std::unique_ptr<MDI> Main(ClsQuelmZeloConnector& connector, MDI::Environment environment)
{
    ZeloprotService::SetConnector(&connector);
    if (!environment.windows) {
        // The program's own windows, registered once before the first main window loads.
        static const bool registered = [] {
            RegisterProgramWindows(WindowFactories::global());
            return true;
        }();
        (void)registered;
    }
    // Each window opened from here on takes the keyboard focus, with or without a window
    // manager, and gives it back as it closes; a read-only box leaves the menus' shortcuts to them.
    DialogPlacement::FocusWindowsAsTheyShow();
    ReadOnlyBoxKeys::LeaveShortcutsToTheirWindow();
    auto mdi = std::make_unique<MDI>(connector, std::move(environment));
    FormRegistry::global().adopt(QStringLiteral("MDI"), mdi.get());
    mdi->MDIForm_Load();
    RegisterDefaultWindowSizes();
    mdi->ToDoAtDisconnection(3);
    mdi->Init();
    mdi->show();
    return mdi;
}

} // namespace FctStd
