#pragma once
// One DVB-H service (a TV, radio or data programme) as the phone describes it in a
// service-details reply (application 3, type 8, subtype 3).
#include <QString>

#include <cstdint>

class ClsFrame;

class cDVBHService {
public:
    // "Free" (bits 1 and 0 of the access byte set: free to air), "Clear" (bits 3 and 2:
    // broadcast in clear), "Free ,Clear" for both, empty for neither.
    QString ToAirProperty() const;
    // The service index (0-65535) that addresses the service in requests.
    std::int32_t Index() const { return index_; }
    // Decimal text of the service number; "***" when not valid.
    QString Number() const;
    // "TV", "Radio", "Data", "Unknown"; "***" when the type is not valid.
    QString sType() const;
    const QString& ServiceID() const { return serviceId_; }
    const QString& ServiceName() const { return serviceName_; }
    // Items 1-2 the index, 3-4 the number (bit 7 of item 3: valid), 5 the type (bit 7:
    // valid), then the service id and the name, each after its length, then the access byte.
    // A length that points past the frame raises the frame's index error and leaves the
    // service as it was.
    void Decode(const ClsFrame& frame);

private:
    std::int32_t index_ = 0;
    bool numberValid_ = false;
    std::uint16_t number_ = 0;
    bool typeValid_ = false;
    std::uint8_t type_ = 0;
    QString serviceId_;
    QString serviceName_;
    // Bits 3, 2, 1 and 0 of the access byte.
    bool access3_ = false;
    bool access2_ = false;
    bool access1_ = false;
    bool access0_ = false;
};
