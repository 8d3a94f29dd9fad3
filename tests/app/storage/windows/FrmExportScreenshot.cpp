// Takes the picture of the export window that the documentation shows: a trace file chosen,
// the layer messages and the layer-1 reports ticked. Run under a display (Xvfb where there is
// none): frmexport_screenshot <picture.png>.
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "FrmExport.h"
#include "ProgramPicture.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QTreeWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    ClsQuelmZeloConnector connector;
    FrmExport window(connector);
    window.setShowModal(false);
    // Opened the way the program opens it, its texts fitted to the font in use as it shows.
    FormRegistry::global().adopt(QStringLiteral("FrmExport"), &window);
    window.show();
    ScriptedDialogs dialogs;
    ScopedDialogService scoped(dialogs);
    dialogs.answerFileDialog(QStringLiteral("/home/drive/traces/city-centre.zf2"));
    window.OpenQzfFile();
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("TvwTraceConfig"));
    for (const char* key : {"Type0", "SubType70", "SubType73"}) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == QLatin1String(key))
                window.TvwTraceConfig_NodeClick(*it);
    }
    QCoreApplication::processEvents();
    return picture.Save(window, picture.Argument(0)) ? 0 : 1;
}
