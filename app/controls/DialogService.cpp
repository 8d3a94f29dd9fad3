/*
 * Turns dialog requests into Qt dialogs and translates the results back into the program's own
 * answer codes, paths and colours. Callers reach the service through dialogs(), which picks the
 * installed one or else the shared Qt one. Each Qt dialog lives on the stack, belongs to the
 * nearest shown window and runs with exec(), so the call blocks until the user is done. A
 * cancelled file, folder or colour dialog gives nullopt, while a message box always gives one of
 * its style's answers.
 */
#include "DialogService.h"

#include "DialogPlacement.h"
#include "OleColor.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <vector>

namespace {

QtDialogService& qtService()
{
    static QtDialogService service;
    return service;
}

// Null stands for the Qt service. The pointer is borrowed: an installed service must stay alive
// until it is replaced.
DialogService* dialogServiceCurrent = nullptr;

// Returns a reference so that setProgramTitle() can assign through it. The static is built at
// first use, so the title can be read even during static initialisation.
QString& programTitle()
{
    static QString title = QStringLiteral("Halvex4");
    return title;
}

QMessageBox::Icon iconOf(int style)
{
    // The icon is one value under the mask, not a set of flags: Exclamation (48) equals Critical
    // (16) plus Question (32), so testing single bits would mix them up.
    switch (style & MsgBoxStyle::IconMask) {
    case MsgBoxStyle::Critical: return QMessageBox::Critical;
    case MsgBoxStyle::Question: return QMessageBox::Question;
    case MsgBoxStyle::Exclamation: return QMessageBox::Warning;
    case MsgBoxStyle::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton buttonOf(int answer)
{
    switch (answer) {
    case MsgBoxAnswer::Cancel: return QMessageBox::Cancel;
    case MsgBoxAnswer::Yes: return QMessageBox::Yes;
    case MsgBoxAnswer::No: return QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

} // namespace

std::vector<int> MsgBoxButtons(int style)
{
    switch (style & MsgBoxStyle::ButtonsMask) {
    case MsgBoxStyle::OkCancel: return {MsgBoxAnswer::Ok, MsgBoxAnswer::Cancel};
    case MsgBoxStyle::YesNoCancel: return {MsgBoxAnswer::Yes, MsgBoxAnswer::No, MsgBoxAnswer::Cancel};
    case MsgBoxStyle::YesNo: return {MsgBoxAnswer::Yes, MsgBoxAnswer::No};
    default: return {MsgBoxAnswer::Ok};
    }
}

int MsgBoxDefaultAnswer(int style)
{
    const std::vector<int> answers = MsgBoxButtons(style);
    // YesNo with DefaultButton2 is 4 + 256 = 260, which gives index 1, No. DefaultButton3 on the
    // same box gives index 2, past its two answers, so the first one, Yes, is used.
    const std::size_t preferred = static_cast<std::size_t>((style & MsgBoxStyle::DefaultMask) >> 8);
    return answers[preferred < answers.size() ? preferred : 0];
}

DialogService& dialogs()
{
    return dialogServiceCurrent ? *dialogServiceCurrent : qtService();
}

DialogService* setDialogService(DialogService* service)
{
    // May be null, when the Qt service was in use; ScopedDialogService passes that null back to
    // restore it.
    DialogService* previous = dialogServiceCurrent;
    dialogServiceCurrent = service;
    return previous;
}

QString ProgramTitle()
{
    return programTitle();
}

void setProgramTitle(const QString& title)
{
    programTitle() = title;
}

int MsgBox(const QString& prompt, int style, const QString& title, QWidget* owner)
{
    // The title is settled before the service is called, so an installed service receives the same
    // title as the Qt one.
    return dialogs().messageBox({prompt, style, title.isEmpty() ? ProgramTitle() : title, owner});
}

int QtDialogService::messageBox(const MessageBoxRequest& request)
{
    // replace() edits in place, so it works on a copy of the const request's prompt.
    QMessageBox box(iconOf(request.style), request.title, QString(request.prompt).replace("\r\n", "\n"),
                    QMessageBox::NoButton, DialogPlacement::ShownOwner(request.owner));
    DialogPlacement::CentreOnFirstShow(&box);
    // Without this, Qt could take a prompt that contains tags for rich text.
    box.setTextFormat(Qt::PlainText);
    const std::vector<int> answers = MsgBoxButtons(request.style);
    for (int answer : answers)
        box.addButton(buttonOf(answer));
    box.setDefaultButton(buttonOf(MsgBoxDefaultAnswer(request.style)));
    box.exec();
    // With no clicked button this is NoButton, which buttonOf() never returns. The loop then
    // matches nothing and the last answer is given: No for YesNo, Cancel for YesNoCancel.
    const auto chosen = box.standardButton(box.clickedButton());
    for (int answer : answers)
        if (buttonOf(answer) == chosen)
            return answer;
    // Closed without a button: the answer of Escape, the last button's.
    return answers.back();
}

QStringList QtDialogService::nameFilters(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    // Takes the parts in pairs: "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)", with the
    // spaces Qt expects between patterns. A last part without a partner is dropped, so an empty
    // filter gives an empty list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(';', ' ').trimmed();
        out << (description.endsWith("(" + patterns + ")") ? description
                                                            : description + " (" + patterns + ")");
    }
    return out;
}

std::optional<QString> QtDialogService::fileDialog(const FileDialogRequest& request)
{
    QFileDialog dlg(DialogPlacement::ShownOwner(request.owner), request.title, request.initDir);
    DialogPlacement::CentreOnFirstShow(&dlg);
    const bool save = request.kind == FileDialogRequest::Save;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // FileMustExist counts for opening alone. Without it, and for every save, the user may type
    // the name of a file that does not exist yet.
    dlg.setFileMode(!save && (request.flags & FileDialogFlags::FileMustExist) ? QFileDialog::ExistingFile
                                                                              : QFileDialog::AnyFile);
    QFileDialog::Options options;
    // Qt asks before overwriting by default, so a missing OverwritePrompt flag has to switch the
    // question off.
    if (save && !(request.flags & FileDialogFlags::OverwritePrompt))
        options |= QFileDialog::DontConfirmOverwrite;
    if (request.flags & FileDialogFlags::NoDereferenceLinks)
        options |= QFileDialog::DontResolveSymlinks;
    dlg.setOptions(options);
    const QStringList filters = nameFilters(request.filter);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    QString ext = request.defaultExt;
    if (ext.startsWith('.'))
        ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
    if (!request.fileName.isEmpty())
        dlg.selectFile(request.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dlg.selectedFiles().first());
}

std::optional<QString> QtDialogService::folderDialog(const FolderDialogRequest& request)
{
    QFileDialog dlg(DialogPlacement::ShownOwner(request.owner), request.title, request.initialFolder);
    DialogPlacement::CentreOnFirstShow(&dlg);
    dlg.setFileMode(QFileDialog::Directory);
    // This option takes effect in Directory mode, which is why the mode is set first.
    dlg.setOption(QFileDialog::ShowDirsOnly);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty() || dlg.selectedFiles().first().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dlg.selectedFiles().first());
}

std::optional<std::uint32_t> QtDialogService::colorDialog(const ColorDialogRequest& request)
{
    QColor initial = OleColor::toQColor(request.initialColor);
    // An initial colour that converts to an invalid QColor opens the dialog on black.
    QColorDialog dlg(initial.isValid() ? initial : QColor(Qt::black), DialogPlacement::ShownOwner(request.owner));
    DialogPlacement::CentreOnFirstShow(&dlg);
    if (dlg.exec() != QDialog::Accepted || !dlg.selectedColor().isValid())
        return std::nullopt;
    // Red is the lowest byte of the result: pure red is 0x000000FF, where a QRgb would hold
    // 0xFFFF0000.
    return OleColor::fromQColor(dlg.selectedColor());
}
