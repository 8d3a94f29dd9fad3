#pragma once
// The program's services without a user or a connector: message boxes answer with their
// default button and every frame a service sends is dropped.
#include "FuzzSupport.h"

#include "DialogService.h"
#include "ZeloprotService.h"

namespace fuzz {

class SilentDialogs final : public DialogService {
public:
    int messageBox(const MessageBoxRequest& request) override { return MsgBoxDefaultAnswer(request.style); }
    std::optional<QString> fileDialog(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> folderDialog(const FolderDialogRequest&) override { return std::nullopt; }
    std::optional<std::uint32_t> colorDialog(const ColorDialogRequest&) override { return std::nullopt; }
};

class DroppingSink final : public ZeloprotService::FrameSink {
public:
    void SendTo(std::shared_ptr<ClsFrame>, bool) override {}
};

// Installs both for the whole run, with the application object.
inline void installSilentServices()
{
    ensureCoreApp();
    static SilentDialogs dialogs;
    static DroppingSink sink;
    setDialogService(&dialogs);
    ZeloprotService::SetConnector(&sink);
}

} // namespace fuzz
