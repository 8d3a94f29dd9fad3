/*
 * Fills a ProgramVersion with the program's own numbers and texts, field by field, and returns it
 * by value, so a caller may change its copy freely.
 */
#include "ProgramVersion.h"

ProgramVersion ProgramVersion::current()
{
    ProgramVersion version;
    version.Major = 1;
    version.Minor = 0;
    version.Revision = 0;
    version.Comments = QStringLiteral("Alpha 1");
    version.ProductName = QStringLiteral("Halvex 4");
    version.CompanyName = QStringLiteral("QUELM");
    version.LegalCopyright = QStringLiteral("Copyright (C) 2026 The Halvex4 developers. "
                                            "Licensed under the GNU GPL, version 2 or later.");
    return version;
}
