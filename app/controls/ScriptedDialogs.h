#pragma once
// A dialog service for tests: answers come from scripts queued beforehand, and every
// request is recorded. An unscripted message box answers with its default button (as
// Enter would); an unscripted file, folder or colour dialog is cancelled.
#include "DialogService.h"

#include <deque>
#include <functional>
#include <vector>

class ScriptedDialogs final : public DialogService {
public:
    void answerMessageBox(int answer) { boxAnswers_.push_back(answer); }
    // nullopt scripts a cancel.
    void answerFileDialog(std::optional<QString> path) { fileAnswers_.push_back(std::move(path)); }
    void answerFolderDialog(std::optional<QString> folder) { folderAnswers_.push_back(std::move(folder)); }
    void answerColorDialog(std::optional<std::uint32_t> colour) { colorAnswers_.push_back(colour); }
    // Runs `look` at every message box, while it is up: what the user sees behind it.
    void whileMessageBoxShows(std::function<void(const MessageBoxRequest&)> look) { boxShown_ = std::move(look); }

    const std::vector<MessageBoxRequest>& messageBoxes() const { return boxes_; }
    const std::vector<FileDialogRequest>& fileDialogs() const { return files_; }
    const std::vector<FolderDialogRequest>& folderDialogs() const { return folders_; }
    const std::vector<ColorDialogRequest>& colorDialogs() const { return colors_; }

    int messageBox(const MessageBoxRequest& request) override;
    std::optional<QString> fileDialog(const FileDialogRequest& request) override;
    std::optional<QString> folderDialog(const FolderDialogRequest& request) override;
    std::optional<std::uint32_t> colorDialog(const ColorDialogRequest& request) override;

private:
    std::function<void(const MessageBoxRequest&)> boxShown_;
    std::deque<int> boxAnswers_;
    std::deque<std::optional<QString>> fileAnswers_;
    std::deque<std::optional<QString>> folderAnswers_;
    std::deque<std::optional<std::uint32_t>> colorAnswers_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<FileDialogRequest> files_;
    std::vector<FolderDialogRequest> folders_;
    std::vector<ColorDialogRequest> colors_;
};
