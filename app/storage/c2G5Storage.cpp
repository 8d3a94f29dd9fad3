/*
 * Sorts storage frames by category and turns them into signals. Replies first update the session
 * lists and sessions under medias_, session blocks are passed on as they are, and information
 * frames become events about retrieval, deletion and markers. On a live port a session-list reply
 * also sends one information request per session, whose replies come back through DecodeReply.
 */
#include "c2G5Storage.h"

#include "ApplicationLink.h"
#include "ClsFrame.h"
#include "ClsMArker.h"
#include "ClsMedias.h"
#include "ClsSession.h"
#include "ClsSessions.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "clsMedia.h"

#include <algorithm>
#include <vector>

namespace {

enum RetrievalInfo : std::uint8_t { Canceled = 0, Deleted = 1, Progress = 2 };

} // namespace

c2G5Storage::c2G5Storage(ApplicationLink* parent, c2G5IS* infos)
    : parent_(parent), infos_(infos), medias_(std::make_unique<ClsMedias>(this))
{
}

c2G5Storage::~c2G5Storage() = default;

bool c2G5Storage::PortIsTraceFile() const
{
    return parent_ && parent_->Virtual();
}

bool c2G5Storage::HasTraceStorage() const
{
    if (!infos_)
        return false;
    const ClsMobileCapabilities& capabilities = infos_->Capabilities();
    return capabilities.SoftwareFeature(0) || capabilities.SoftwareFeature(4);
}

void c2G5Storage::Decode(const ClsFrame& frame)
{
    switch (frame.Category()) {
    case 2: DecodeReply(frame); break;
    case 3: emit SessionBlocReceived(frame); break;
    case 4: DecodeInfo(frame); break;
    default: break;
    }
}

void c2G5Storage::DecodeReply(const ClsFrame& frame)
{
    // A reply with an error code changes nothing and raises no signal.
    if (frame.ErrorCode() != 0)
        return;
    switch (frame.SubType()) {
    case 0: {
        const std::int32_t mediumId = frame.Item(1);
        const std::shared_ptr<clsMedia> medium = medias_->Media(mediumId);
        medium->Sessions()->Decode(frame);
        // The sessions of the new list, held before the handlers run.
        const std::vector<std::shared_ptr<ClsSession>> sessions = medium->Sessions()->NewEnum();
        emit SessionListChange(mediumId);
        // A trace file has no phone behind it to answer, so requests go out on a live port only.
        if (!PortIsTraceFile()) {
            for (const std::shared_ptr<ClsSession>& session : sessions)
                session->RequestInfo();
        }
        break;
    }
    case 1: {
        const std::int32_t mediumId = frame.Item(1);
        const std::int32_t sessionId = frame.Item(2);
        // Item throws for a session id that is not in the list, so SessionUpdated is raised only
        // for a listed session that has just been decoded.
        medias_->Media(mediumId)->Sessions()->Item(sessionId)->Decode(frame);
        emit SessionUpdated(mediumId, sessionId);
        break;
    }
    default: break;
    }
}

void c2G5Storage::DecodeInfo(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case 1:
        switch (frame.Item(1)) {
        case Canceled: emit SessionRetrievingCanceled(); break;
        case Deleted: {
            const std::int32_t mediumId = frame.Item(2);
            const std::int32_t sessionId = frame.Item(3);
            // Only the event is raised; the medium's session list is not changed here.
            emit SessionDeleted(mediumId, sessionId);
            break;
        }
        case Progress: DecodeProgress(frame); break;
        default: break;
        }
        break;
    case 2: {
        const auto marker = std::make_shared<ClsMArker>();
        marker->Decode(frame);
        emit MarkerReached(marker);
        break;
    }
    default: break;
    }
}

void c2G5Storage::DecodeProgress(const ClsFrame& frame)
{
    // Every field is read before the first event, so a short frame raises none.
    const std::int32_t mediumId = frame.Item(2);
    const std::int32_t sessionId = frame.Item(3);
    const bool withId = frame.Item(4) == 2;
    const std::int32_t objectType = frame.Item(5);
    const std::int32_t objectId = withId ? frame.Item(6) : 0;
    // The object id is optional and shifts what follows: with item 4 equal to 2 the id is item 6
    // and the progress values are items 7 and 8; otherwise the id is reported as 0 and they are
    // items 6 and 7.
    const int at = withId ? 7 : 6;
    const std::int32_t objectProgress = frame.Item(at);
    // The cap lets the test for 100 at the end also catch larger values.
    const std::int32_t totalProgress = std::min<std::int32_t>(frame.Item(at + 1), 100);
    // Object progress 0 is a start, 1 to 99 a step, 100 or more an end. So 0 with total 0 raises
    // SessionRetrievingStarted, then ObjectRetrieveStart; 100 with total 100 raises
    // ObjectRetrieveEnd, then SessionRetrievingCompleted.
    if (objectProgress != 0) {
        if (objectProgress < 100)
            emit ObjectRetrieveProgress(objectType, objectId, objectProgress, totalProgress);
        else
            emit ObjectRetrieveEnd(objectType, objectId);
    } else {
        if (totalProgress == 0)
            emit SessionRetrievingStarted(mediumId, sessionId);
        emit ObjectRetrieveStart(objectType, objectId);
    }
    if (totalProgress == 100)
        emit SessionRetrievingCompleted();
}

void c2G5Storage::StopRetreiving() const
{
    // Shares type, subtype and command with a session's retrieve and delete; the first value tells
    // them apart: 0 here, 1 for delete, 2 for retrieve.
    ZeloprotService::SendCommand(2, 6, 1, 0, {0, 0});
}
