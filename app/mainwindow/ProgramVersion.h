#pragma once
// The program's version information: the numbers and texts the caption and the About box
// show. The program uses its own (ProgramVersion::current()); tests hand in others.
#include <QString>

#include <cstdint>

struct ProgramVersion {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Revision = 0;
    QString Comments;
    QString ProductName;
    QString CompanyName;
    QString LegalCopyright;

    static ProgramVersion current();
};
