/*
 * Lists the files of a folder by suffix, checks names meant for files and creates XML documents.
 * ListFiles does the directory work, and ListFileNames reduces its result to names, passing
 * failure on by leaving its output untouched.
 */
#include "FctStdFiles.h"

#include <QDir>
#include <QFileInfo>

namespace FctStd {

std::optional<QList<ListedFile>> ListFiles(const QString& folder, const QString& suffix)
{
    QString native = folder;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo folderInfo(native);
    // QDir takes an empty path as the working directory, so an empty folder is refused first.
    if (native.isEmpty() || !folderInfo.isDir() || !folderInfo.isReadable())
        return std::nullopt;
    const QDir dir(native);
    QList<ListedFile> files;
    // Files only: no folders, no hidden files, no broken links or devices (QDir::System off).
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString fileName = entry.fileName();
        // A name no longer than the suffix would leave nothing to show; with ".txt", "a.TXT" is
        // listed as "a".
        if (!entry.isFile() || fileName.size() <= suffix.size()
            || !fileName.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        files.append({fileName.left(fileName.size() - suffix.size()), entry.filePath()});
    }
    return files;
}

int ListFileNames(const QString& folder, const QString& suffix, std::optional<QStringList>& names)
{
    const std::optional<QList<ListedFile>> files = ListFiles(folder, suffix);
    if (!files)
        return 0;
    QStringList list;
    for (const ListedFile& file : *files)
        list.append(file.Name);
    // A folder without matches sets an empty list, which differs from the unset one of a failure.
    names = list;
    return 0;
}

bool IsSafeFileName(const QString& name)
{
    // Two dots are refused anywhere, so "a..b" fails too.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

XmlDocument NewXmlDocument()
{
    XmlDocument doc;
    doc.setPreserveWhiteSpace(true);
    return doc;
}

} // namespace FctStd
