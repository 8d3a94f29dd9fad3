// The user-parameter files the control panels read: each input is a whole XML file, read as
// a frequency set (FUZZ_FREQ_SET) or as a layer-message forcing (FUZZ_LM_FORCING). What loads
// is saved and loaded again, and must then save the same file: a set or forcing read from a
// file is never changed by keeping it.
#include "AppFuzzSupport.h"

#include "AppError.h"
#include "cFreqSets.h"
#include "cLmForcing.h"

#include <QFile>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz::fail("a saved file cannot be read back");
    return file.readAll();
}

#if defined(FUZZ_FREQ_SET)
using Item = cFreqSets;
bool loadItem(Item& item, const QString& path) { return item.load(path) == 0; }
void saveItem(const Item& item, const QString& path)
{
    if (!item.Save(path))
        fuzz::fail("a loaded frequency set cannot be saved");
}
#elif defined(FUZZ_LM_FORCING)
using Item = cLmForcing;
bool loadItem(Item& item, const QString& path) { return item.load(path); }
void saveItem(const Item& item, const QString& path) { item.Save(path); }
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::installSilentServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = fuzz::scratchFile(QStringLiteral("input.xml"), {data, size});
    Item item;
    if (!loadItem(item, input))
        return 0;
    const QString first = fuzz::scratchFolder() + QStringLiteral("/first.xml");
    const QString second = fuzz::scratchFolder() + QStringLiteral("/second.xml");
    saveItem(item, first);
    Item again;
    if (!loadItem(again, first))
        fuzz::fail("a saved file does not load back");
    saveItem(again, second);
    if (contentOf(first) != contentOf(second))
        fuzz::fail("a file loaded back saves differently");
    return 0;
}
