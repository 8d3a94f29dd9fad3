// The receive path behind the connector: each input is a stream of frames handed one by one,
// as the connector dispatches them, to a fresh phone object (the 2G/2.5G and DVB-H application
// objects with every service and report decoder), and shown as the frame log shows them.
//
// Built once per surface: without FUZZ_TYPE the frames go as they are; with FUZZ_AID and
// FUZZ_TYPE every frame but the information frames is given that application id and type, so
// that the run stays on one decoder family while the subtype, category and content vary.
#include "AppFuzzSupport.h"

#include "ClsFrame.h"
#include "ClsMobile.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"

#include <exception>
#include <vector>

namespace {

void showAsLogged(const ClsFrame& frame)
{
    (void)frame.formatToString();
    (void)frame.FormatToExport();
    (void)frame.TraceColumnHeader();
    (void)frame.FormatedTS(0);
    (void)frame.FormatedTS(1);
    (void)frame.ItemCount();
}

// What the connector does with a received frame once it is logged.
void dispatch(ClsMobile& mobile, const ClsFrame& frame)
{
    const std::uint8_t category = frame.Category();
    if (category == 6)
        return;   // acknowledgements only settle the connector's pending commands
    if (category == 2 && frame.ErrorCode() != 0)
        return;   // no decoder sees a failed reply
    if (frame.AID() == 2)
        mobile.AId2G5()->Decode(frame);
    else if (frame.AID() == 3)
        mobile.AIdDVBH()->Decode(frame);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::installSilentServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ClsMobile mobile;
    std::vector<std::uint8_t> bytes;
    for (std::span<const std::uint8_t> piece : fuzz::splitFrames({data, size})) {
        bytes.assign(piece.begin(), piece.end());
#ifdef FUZZ_TYPE
        if (bytes.size() < 6)
            continue;
        // Information frames (type 4: versions, capabilities, the media list) stay as they are,
        // so that what a family's decoders depend on can be announced before its frames.
        if ((bytes[4] >> 4) != 4) {
            bytes[1] = FUZZ_AID;
            bytes[4] = static_cast<std::uint8_t>(FUZZ_TYPE << 4 | (bytes[4] & 0x0F));
        }
#endif
        ClsFrame frame;
        frame.setDataArray(bytes);
        // The connector drops a frame whose handling fails, and goes on with the next.
        try {
            showAsLogged(frame);
        } catch (const std::exception&) {
        }
        try {
            dispatch(mobile, frame);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
