// The command line: each input is the program's arguments, words separated by NUL bytes as the
// shell hands them over (one word each). The start file is the last word that is no switch.
#include "FuzzSupport.h"

#include "MdlRegistry.h"
#include "RegistryStore.h"
#include "cOptionsMAnager.h"

#include <QStringList>

namespace {

cOptionsMAnager* options;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureCoreApp();
    // The settings come from an empty store of the run's own, never from the user's.
    // Its user parameter folder is the run's scratch folder.
    static hregistry::Store store;
    const std::string programKey = "HKEY_LOCAL_MACHINE\\" + MdlRegistry::ProgramKey().toStdString();
    store.createKey(programKey);
    store.setValue(programKey, "UserParamPath", hregistry::Value::sz(fuzz::scratchFolder().toStdString()));
    MdlRegistry::UseStore(&store);
    options = new cOptionsMAnager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> raw = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\0');
    QStringList words;
    for (const QByteArray& word : raw)
        words << QString::fromLocal8Bit(word);
    options->AnalyseCdeLine(words);
    if (!options->StartFile().isEmpty() && !words.contains(options->StartFile()))
        fuzz::fail("the start file is none of the words");
    (void)options->AID4Supported();
    return 0;
}
