#pragma once
// What the services of one of the phone's applications may ask of the application object
// that owns them: facts of the connected phone and of its connector. The application
// objects of the phone link (cAId2G5, cAIdDVBH) implement it, so that the services, which
// lie below the link, need no dependency on it.
#include <cstdint>
#include <optional>

class ApplicationLink {
public:
    virtual ~ApplicationLink() = default;
    // The time-stamp format of the connected phone's frames (0 without a phone).
    virtual std::int32_t TSformat() const = 0;
    // Whether the phone's port is a trace file being replayed (false without a phone).
    virtual bool Virtual() const = 0;
    // The connector's start frame number, the reference of block-header times (none
    // without a phone or connector).
    virtual std::optional<double> StartFrameNumber() const = 0;
};
