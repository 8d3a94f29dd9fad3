#pragma once
// Message boxes and the file, folder and colour dialogs go through one replaceable service,
// so that tests script the answers and read what would have been shown. The program uses
// the Qt service; a test installs a ScriptedDialogs with ScopedDialogService.
//
//     if (MsgBox("Trace storage file already exists.\r\nOverwrite ?",
//                MsgBoxStyle::Question | MsgBoxStyle::YesNo) == MsgBoxAnswer::Yes) ...
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

// Buttons, icon and default button of a message box, added together.
namespace MsgBoxStyle {
enum : int {
    OkOnly = 0,
    OkCancel = 1,
    YesNoCancel = 3,
    YesNo = 4,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    DefaultButton2 = 256,
    DefaultButton3 = 512,
};
constexpr int ButtonsMask = 0x0F;
constexpr int IconMask = 0x70;
constexpr int DefaultMask = 0x300;
} // namespace MsgBoxStyle

// What a message box returns: the button chosen.
namespace MsgBoxAnswer {
enum : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
}

// The answers of a style's buttons, left to right (styles without support show OK alone),
// and the answer of its default button.
std::vector<int> MsgBoxButtons(int style);
int MsgBoxDefaultAnswer(int style);

struct MessageBoxRequest {
    QString prompt;     // lines joined by CR LF, as the program writes them
    int style = MsgBoxStyle::OkOnly;
    QString title;      // never empty: an untitled box carries the program's title
    QWidget* owner = nullptr;
};

// Flags of the common file dialog that change what it does here.
namespace FileDialogFlags {
enum : std::uint32_t {
    OverwritePrompt = 0x2,
    FileMustExist = 0x1000,
    NoDereferenceLinks = 0x100000,
};
}

struct FileDialogRequest {
    enum Kind { Open, Save } kind = Open;
    QString title;
    QString fileName;
    QString filter;       // "description|pattern|description|pattern", patterns separated by ";"
    QString defaultExt;   // with or without its leading "."
    QString initDir;
    std::uint32_t flags = 0;
    QWidget* owner = nullptr;
};

struct FolderDialogRequest {
    QString title;
    QString initialFolder;
    QWidget* owner = nullptr;
};

struct ColorDialogRequest {
    std::uint32_t initialColor = 0;   // &H00BBGGRR
    QWidget* owner = nullptr;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Returns the MsgBoxAnswer of the button chosen.
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    // The chosen path, or nothing when the user cancels.
    virtual std::optional<QString> fileDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> folderDialog(const FolderDialogRequest& request) = 0;
    // The chosen colour as &H00BBGGRR, or nothing when the user cancels.
    virtual std::optional<std::uint32_t> colorDialog(const ColorDialogRequest& request) = 0;
};

// The service in use: the Qt dialogs unless a test installed another.
DialogService& dialogs();
// Installs a service (nullptr: the Qt dialogs again); returns the one it replaces.
DialogService* setDialogService(DialogService* service);

class ScopedDialogService {
public:
    explicit ScopedDialogService(DialogService& service) : previous_(setDialogService(&service)) {}
    ~ScopedDialogService() { setDialogService(previous_); }
    ScopedDialogService(const ScopedDialogService&) = delete;
    ScopedDialogService& operator=(const ScopedDialogService&) = delete;

private:
    DialogService* previous_;
};

// The title of boxes shown without one ("Halvex4" until the program sets it).
QString ProgramTitle();
void setProgramTitle(const QString& title);

// Shows a message box through the service in use; an empty title gives ProgramTitle().
int MsgBox(const QString& prompt, int style = MsgBoxStyle::OkOnly, const QString& title = {},
           QWidget* owner = nullptr);

// The Qt dialogs behind the service. Each opens centred over the shown window its owner
// belongs to: the owner itself may still be hidden, as the export window is while it asks for
// its trace file.
class QtDialogService final : public DialogService {
public:
    int messageBox(const MessageBoxRequest& request) override;
    std::optional<QString> fileDialog(const FileDialogRequest& request) override;
    std::optional<QString> folderDialog(const FolderDialogRequest& request) override;
    std::optional<std::uint32_t> colorDialog(const ColorDialogRequest& request) override;

    // "Zelo File (*.zf2)|*.zf2" -> "Zelo File (*.zf2)"; a description without its patterns
    // gets them appended in parentheses.
    static QStringList nameFilters(const QString& filter);
};
