/*
 * Each dialog call records its request, then takes the oldest answer queued for its own kind of
 * dialog.
 */
#include "ScriptedDialogs.h"

namespace {

template <class T>
T next(std::deque<T>& queue, T fallback)
{
    if (!queue.empty()) {
        // Moved out before the pop, which destroys the front element.
        fallback = std::move(queue.front());
        queue.pop_front();
    }
    return fallback;
}

} // namespace

int ScriptedDialogs::messageBox(const MessageBoxRequest& request)
{
    boxes_.push_back(request);
    // Runs before an answer is taken, so the callback can still queue the one for this box.
    if (boxShown_)
        boxShown_(request);
    return next(boxAnswers_, MsgBoxDefaultAnswer(request.style));
}

std::optional<QString> ScriptedDialogs::fileDialog(const FileDialogRequest& request)
{
    files_.push_back(request);
    // A queued nullopt and an empty queue give the same result.
    return next(fileAnswers_, std::optional<QString>());
}

std::optional<QString> ScriptedDialogs::folderDialog(const FolderDialogRequest& request)
{
    folders_.push_back(request);
    return next(folderAnswers_, std::optional<QString>());
}

std::optional<std::uint32_t> ScriptedDialogs::colorDialog(const ColorDialogRequest& request)
{
    colors_.push_back(request);
    return next(colorAnswers_, std::optional<std::uint32_t>());
}
