// The registry-file reader: each input is a whole registry file. A text the store takes is
// saved again, and what is saved must load back to the same text: nothing read is lost or
// turned into a file the next start refuses.
#include "FuzzSupport.h"

#include "RegistryStore.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hregistry::Store store;
    hregistry::ParseError error;
    if (!store.loadText(text, &error))
        return 0;
    const std::string saved = store.saveText();
    hregistry::Store again;
    if (!again.loadText(saved, &error)) {
        std::fprintf(stderr, "line %zu: %s\n", error.line, error.reason.c_str());
        fuzz::fail("a saved registry file does not load back");
    }
    if (again.saveText() != saved)
        fuzz::fail("a saved registry file loads back different");
    return 0;
}
