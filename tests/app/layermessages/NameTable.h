#pragma once
// A name table as the tests write it: the named codes only.
#include <QString>

#include <span>

struct Named {
    int code;
    const char* text;
};

// The text of `code`, or `otherwise` when the table does not name it.
inline QString NameOf(std::span<const Named> table, int code, const char* otherwise)
{
    for (const Named& n : table) {
        if (n.code == code)
            return QString::fromLatin1(n.text);
    }
    return QString::fromLatin1(otherwise);
}

inline bool IsNamed(std::span<const Named> table, int code)
{
    for (const Named& n : table) {
        if (n.code == code)
            return true;
    }
    return false;
}
