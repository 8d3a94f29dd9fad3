#pragma once
#include <QString>

// True when the dotted `phoneVersion` is strictly later than `reference`: components are
// compared from the left as decimal numbers (their leading digits; none reads 0), the first
// difference decides, equal versions are not later, and an empty phone version is never later.
bool IsLaterProtocolVersion(const QString& phoneVersion, const QString& reference);
