/*
 * Turns media-list replies into clsMedia objects and hands frames about a single medium to that
 * object. RequestList asks for the list; Decode filters by category, then DecodeReply either
 * rebuilds the list or looks up the medium addressed. The media are shared, so a holder may keep
 * one after the list has dropped it.
 */
#include "ClsMedias.h"

#include "ClsFrame.h"
#include "FrameItems.h"
#include "StorageKeys.h"
#include "ZeloprotService.h"
#include "c2G5Storage.h"
#include "clsMedia.h"

#include <algorithm>
#include <set>

namespace {

const QString kSource = QStringLiteral("ClsMedias");
constexpr std::int32_t kInfoType = 4;
constexpr std::int32_t kMediaSubtype = 12;

} // namespace

ClsMedias::~ClsMedias()
{
    CLear();
}

std::shared_ptr<clsMedia> ClsMedias::Media(std::int32_t id) const
{
    const auto it = std::find_if(media_.begin(), media_.end(), [id](const auto& m) { return m->ID() == id; });
    if (it == media_.end())
        throw StorageKeys::Missing(kSource);
    return *it;
}

void ClsMedias::CLear()
{
    // A medium still held elsewhere outlives the list, so its parent pointer is cleared before it
    // could dangle.
    for (const std::shared_ptr<clsMedia>& medium : media_)
        medium->setParent(nullptr);
    media_.clear();
}

void ClsMedias::RequestList() const
{
    ZeloprotService::SendRequest(2, kInfoType, kMediaSubtype, {0, 0});
}

bool ClsMedias::IsMediaSupported(std::int32_t id) const
{
    return std::any_of(media_.begin(), media_.end(), [id](const auto& m) { return m->ID() == id; });
}

void ClsMedias::Decode(const ClsFrame& frame)
{
    if (frame.Category() == 2 || frame.Category() == 4)
        DecodeReply(frame);
}

void ClsMedias::DecodeReply(const ClsFrame& frame)
{
    switch (frame.Item(1) & 0x0F) {
    case 0: {
        const std::int32_t n = frame.Item(2);
        const std::span<const std::uint8_t> ids = FrameItems::Range(frame, 3, n);
        // The set drops repeats: ids 1, 2, 2 leave two against three and throw. Testing ahead of
        // CLear keeps the old list when the frame is bad.
        if (std::set<std::uint8_t>(ids.begin(), ids.end()).size() != ids.size())
            throw StorageKeys::Repeated(kSource);
        CLear();
        for (const std::uint8_t id : ids) {
            media_.push_back(std::make_shared<clsMedia>(this, id));
            RequestMediumDetails(*media_.back());
        }
        break;
    }
    case 2:
    case 3: Media(frame.Item(3))->Decode(frame); break;
    default: break;
    }
}

// With trace storage, medium 1 sends three requests and medium 3 only the authorisation one.
// Without a parent, the authorisation request still goes out.
void ClsMedias::RequestMediumDetails(const clsMedia& medium) const
{
    if (parent_ && parent_->PortIsTraceFile())
        return;
    medium.RequestTraceAuthorization();
    if ((medium.ID() == 1 || medium.ID() == 2) && parent_ && parent_->HasTraceStorage()) {
        medium.RequestMemory();
        medium.RequestSessionsList();
    }
}

void ClsMedias::RequestMediaConnection() const
{
    ZeloprotService::SendRequest(2, kInfoType, kMediaSubtype, {1, 0});
}
