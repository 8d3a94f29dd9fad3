// Takes the picture of the message decoder window that the documentation shows: a system
// information 3 of the simulated phone's serving cell decoded by libpexl.so, with the cell
// identity field selected and its bytes highlighted.
// Run by the lmdecoder_screenshot target under a display (Xvfb where there is none).
#include "FrmLMDecoder.h"
#include "HexValueBox.h"
#include "LayerMessageDecoder.h"
#include "ProgramPicture.h"

#include <QApplication>
#include <QTreeWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    PexlLibraryDecoder library(QStringLiteral(PEXL_LIBRARY_PATH));
    setLayerMessageDecoder(&library);
    FrmLMDecoder form;
    form.ShowDecodedLayerMessage(QStringLiteral("06 1B 2A 31 00 F1 10 03 E8 48 00 0A 1F 45 46 B8 00 00"), 1, 0,
                                 QStringLiteral("RR : SYSTEM INFORMATION TYPE 3"));
    QTreeWidget* tree = form.TvwMessage();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0).startsWith(QStringLiteral("Cell CI:"))) {
            tree->setCurrentItem(*it);
            form.TvwMessage_NodeClick(*it);
            tree->scrollToItem(*it);
            break;
        }
    }
    QCoreApplication::processEvents();
    const bool saved = picture.Save(form, picture.Argument(0));
    setLayerMessageDecoder(nullptr);
    return saved ? 0 : 1;
}
