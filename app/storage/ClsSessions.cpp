/*
 * Keeps a medium's sessions as shared objects that point back to this list. Decode replaces the
 * whole list, and each way out of it (Remove, CLear, the destructor) clears the session's parent,
 * because a session can outlive the list through another holder's reference and would then keep a
 * dangling pointer.
 */
#include "ClsSessions.h"

#include "ClsFrame.h"
#include "ClsSession.h"
#include "FrameItems.h"
#include "StorageKeys.h"

#include <algorithm>
#include <set>

namespace {

const QString kClsSessionsSource = QStringLiteral("ClsSessions");

} // namespace

ClsSessions::~ClsSessions()
{
    CLear();
}

std::shared_ptr<ClsSession> ClsSessions::Item(std::int32_t index) const
{
    const auto it = std::find_if(sessions_.begin(), sessions_.end(), [index](const auto& s) { return s->ID() == index; });
    if (it == sessions_.end())
        throw StorageKeys::Missing(kClsSessionsSource);
    return *it;
}

void ClsSessions::Remove(std::int32_t id)
{
    const auto it = std::find_if(sessions_.begin(), sessions_.end(), [id](const auto& s) { return s->ID() == id; });
    if (it == sessions_.end())
        throw StorageKeys::Missing(kClsSessionsSource);
    (*it)->setParent(nullptr);
    sessions_.erase(it);
}

void ClsSessions::CLear()
{
    for (const std::shared_ptr<ClsSession>& session : sessions_)
        session->setParent(nullptr);
    sessions_.clear();
}

void ClsSessions::Decode(const ClsFrame& frame)
{
    const std::int32_t n = frame.Item(2);
    const std::span<const std::uint8_t> ids = FrameItems::Range(frame, 3, n);
    // The set drops duplicates, so ids 1, 2, 2 give 2 entries against 3 and throw. This has to
    // stand before CLear, or a bad reply would lose the old list.
    if (std::set<std::uint8_t>(ids.begin(), ids.end()).size() != ids.size())
        throw StorageKeys::Repeated(kClsSessionsSource);
    CLear();
    for (const std::uint8_t id : ids)
        sessions_.push_back(std::make_shared<ClsSession>(this, id));
}
