// The connector's receive path: the queue drained at every FramesReceived, each frame timed,
// logged, matched against the pending commands or dispatched, and counted.
#include "ClsQuelmZeloConnector.h"

#include "AppError.h"
#include "ClsMobile.h"
#include "FctStd.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"

#include "Timer.h"

namespace {

// One TDMA frame of a live phone lasts 4.615 ms.
constexpr double kFrameMs = 4.615;

} // namespace

std::int32_t LiveElapsedMs(std::uint32_t frameNumber, double startFrameNumber)
{
    using C = ClsQuelmZeloConnector;
    const std::int64_t difference = static_cast<std::int64_t>(frameNumber) - static_cast<std::int64_t>(startFrameNumber);
    const std::int64_t frames = (difference % C::Hyperframe + C::Hyperframe) % C::Hyperframe;
    return static_cast<std::int32_t>(FctStd::RoundHalfEven(static_cast<double>(frames) * kFrameMs));
}

void ClsQuelmZeloConnector::MyVorn_FramesReceived(std::int32_t hSourcePort)
{
    vorn::Bytes bytes;
    try {
        while (myVorn_->IsQueueEmpty(hSourcePort) == 0) {
            std::int32_t length = 0;
            std::int32_t elapsedMs = 0;
            myVorn_->ReadFrame(hSourcePort, bytes, length, elapsedMs);
            if (length <= 0)
                continue;
            if (bytes.size() > static_cast<std::size_t>(length))
                bytes.resize(static_cast<std::size_t>(length));
            auto frame = std::make_shared<ClsFrame>();
            frame->setDataArray(std::move(bytes));   // the next read refills `bytes`
            frame->setElapsedTime(elapsedMs);
            try {
                DispatchFrame(frame);
            } catch (const std::exception&) {
                // A frame that cannot be handled (a decoder's error included) is dropped
                // alone: it stays logged, is not counted, and the queue goes on.
            }
        }
    } catch (const vorn::VornError&) {
        // The server's queue cannot be read now; what is left waits for the next event.
    }
}

void ClsQuelmZeloConnector::DispatchFrame(const std::shared_ptr<ClsFrame>& frame)
{
    if (!connectedZelo_)
        return;
    const std::uint32_t timeStamp = frame->TimeStampValue();
    if (startFrameNumber_ == -1)
        startFrameNumber_ = timeStamp;
    const bool traceFile = connectedZelo_->Virtual();
    if (frame->ElapsedTime() == 0 && !traceFile)
        frame->setElapsedTime(LiveElapsedMs(timeStamp, startFrameNumber_));
    logger().Add(frame);

    const std::uint8_t category = frame->Category();
    if (category == 6) {
        AcknowledgeFrame(*frame);
    } else if (category == 2 && frame->ErrorCode() != 0) {
        // No decoder sees a failed reply.
        emit AcknoledgeDefault();
    } else if (frame->AID() == 2) {
        connectedZelo_->AId2G5()->Decode(*frame);
    } else if (frame->AID() == 3) {
        connectedZelo_->AIdDVBH()->Decode(*frame);
    }

    ++nbFrame_;
    emit NBFrameChange(nbFrame_);
    if (traceFile && frame->ElapsedTime() != -1)
        emit FrameTime(frame->ElapsedTime());
}

void ClsQuelmZeloConnector::AcknowledgeFrame(const ClsFrame& frame)
{
    setTimerEnabled(false);
    FrameRef acknowledged;
    if (commandList_.AckCommand(frame.AID(), frame.lType(), frame.SubType(), acknowledged) == 0 && frame.ErrorCode() != 0) {
        if (acknowledged)
            emit CommandRefused(*acknowledged);
        emit AcknoledgeDefault();
    }
    // Enabling again starts a full period.
    if (commandList_.count() > 0)
        setTimerEnabled(true);
}
