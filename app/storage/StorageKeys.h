#pragma once
// The keyed collections of trace storage (media, sessions) key their entries "K" followed by
// the decimal id; a missing or repeated key fails as a collection does.
#include "AppError.h"

#include <QString>

#include <cstdint>

namespace StorageKeys {

inline QString Key(std::int32_t id)
{
    return QStringLiteral("K") + QString::number(id);
}

// An id that is not in the collection.
inline AppError Missing(const QString& source)
{
    return AppError::invalidArgument(source);
}

// An id added twice.
inline AppError Repeated(const QString& source)
{
    return {457, source, QStringLiteral("This key is already associated with an element of this collection")};
}

// A session or medium asked to send after its list let go of it.
inline AppError NoParent(const QString& source)
{
    return {91, source, QStringLiteral("Object variable or With block variable not set")};
}

} // namespace StorageKeys
