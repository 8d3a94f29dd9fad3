/*
 * Builds the file and folder names of a retrieved session, and joins a name to a folder only when
 * it is one plain entry.
 */
#include "RetrievalPaths.h"

#include <QDateTime>
#include <QDir>

namespace RetrievalPaths {

QString SessionText(std::int32_t sessionId)
{
    // Three digits is a minimum width: 7 gives "Session_007", 1234 gives "Session_1234".
    return QStringLiteral("Session_%1").arg(sessionId, 3, 10, QLatin1Char('0'));
}

QString SessionFolderName(const QString& startTime, const QString& listText)
{
    const QDateTime start = QDateTime::fromString(startTime, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    // "05/03/2024 14:20:00" with "Session_007" gives "20240305_Session_007"; a text that does not
    // parse adds no date.
    if (!start.isValid())
        return listText;
    return start.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') + listText;
}

QString MarkerFileName(std::int32_t markerId)
{
    return QStringLiteral("Marker_%1.vm2").arg(markerId, 3, 10, QLatin1Char('0'));
}

bool IsPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(QChar(0));
}

QString Child(const QString& folder, const QString& name)
{
    if (!IsPlainName(name))
        return {};
    return QDir(folder).filePath(name);
}

} // namespace RetrievalPaths
