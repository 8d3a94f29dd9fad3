#pragma once
// What a report decoder may ask of the connected phone's information object (`c2G5IS`):
// whether the phone's protocol version is strictly later than a reference, which decides
// whether optional fields are present in its frames.
#include <QString>

class MobileInfo {
public:
    virtual ~MobileInfo() = default;
    virtual bool LaterProtocolVersion(const QString& sVersionRef) const = 0;
};
