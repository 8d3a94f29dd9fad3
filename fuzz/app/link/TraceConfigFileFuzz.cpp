// Trace-configuration files: each input is a whole XML file, loaded into a phone object
// without connector. A file is checked whole before anything is sent: one that fails sends
// nothing, and only the trace types a saved file holds are ever sent.
#include "AppFuzzSupport.h"

#include "ClsMobile.h"

#include <exception>

namespace {

class CountingSink final : public ZeloprotService::FrameSink {
public:
    void SendTo(std::shared_ptr<ClsFrame> frame, bool) override
    {
        ++sent;
        const std::uint8_t aid = frame->AID();
        const std::uint8_t type = frame->lType();
        const bool traceType = (aid == 2 && (type == 0 || type == 1 || type == 2 || type == 7 || type == 9))
            || (aid == 3 && type == 7);
        if (!traceType || frame->SubType() != 31)
            fuzz::fail("a trace-configuration file sent another command");
    }
    int sent = 0;
};

CountingSink sink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::installSilentServices();
    ZeloprotService::SetConnector(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("input.xml"), {data, size});
    ClsMobile mobile;
    sink.sent = 0;
    bool loaded = false;
    try {
        loaded = mobile.LoadTraceConfig(path);
    } catch (const std::exception&) {
    }
    if (!loaded && sink.sent != 0)
        fuzz::fail("a refused trace-configuration file sent commands");
    return 0;
}
