// Takes the picture of the message decoder window that the documentation shows: a system
// information 3 of the simulated phone's serving cell decoded by libpexl.so, with the cell
// identity field selected and its bytes highlighted.
// Run by the lmdecoder_screenshot target under a display (Xvfb where there is none).
#include "FrmLMDecoder.h"
#include "HexValueBox.h"
#include "LayerMessageDecoder.h"

#include <QApplication>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lmdecoder_screenshot <picture.png>\n");
        return 2;
    }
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
    const bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]));
    setLayerMessageDecoder(nullptr);
    if (!saved) {
        std::fprintf(stderr, "lmdecoder_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
