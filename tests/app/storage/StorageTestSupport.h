#pragma once
// The storage service of a phone object, fed with byte-exact frames; what it sends is caught
// where the connector would take it, and every event it raises is written down in order.
#include "ClsMArker.h"
#include "ClsMedias.h"
#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "c2G5Storage.h"
#include "cAId2G5.h"
#include "clsMedia.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace storage_test {

using Bytes = std::vector<std::uint8_t>;

// A received frame of application 2. For replies (2) and information (4) `items` starts at
// item 1 (frame byte 12), after the time stamp, the result byte `result` and item 0; for
// trace frames (3) at item 0, right after the time stamp.
inline ClsFrame Received(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& items,
                         std::uint8_t result = 0, std::uint32_t timeStamp = 1)
{
    Bytes content{static_cast<std::uint8_t>(timeStamp >> 24), static_cast<std::uint8_t>(timeStamp >> 16),
                  static_cast<std::uint8_t>(timeStamp >> 8), static_cast<std::uint8_t>(timeStamp)};
    if (category != 3)
        content.insert(content.end(), {result, static_cast<std::uint8_t>(result ? 1 : 0)});
    content.insert(content.end(), items.begin(), items.end());
    Bytes bytes{0x02, 0x02, static_cast<std::uint8_t>((content.size() + 2) >> 8), static_cast<std::uint8_t>(content.size() + 2),
                static_cast<std::uint8_t>(type << 4 | category), subtype};
    bytes.insert(bytes.end(), content.begin(), content.end());
    bytes.insert(bytes.end(), {0x00, 0x03});
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

inline ClsFrame Reply(std::uint8_t type, std::uint8_t subtype, const Bytes& items, std::uint8_t result = 0)
{
    return Received(type, subtype, 2, items, result);
}

inline ClsFrame Info(std::uint8_t type, std::uint8_t subtype, const Bytes& items)
{
    return Received(type, subtype, 4, items);
}

// Type/category byte, subtype and content of a sent frame, as two-digit hexadecimal numbers.
inline std::string Body(const ClsFrame& frame)
{
    const QString all = frame.formatToString();
    // "02 AA LL LL " before, " CS 03" after.
    return all.mid(12, all.size() - 12 - 6).toStdString();
}

class StorageFixture : public ::testing::Test, private ZeloprotService::FrameSink {
protected:
    void SetUp() override
    {
        ZeloprotService::SetConnector(this);
        using S = c2G5Storage;
        const auto note = [this](std::string s) { events.push_back(std::move(s)); };
        const auto n = [](std::int32_t v) { return std::to_string(v); };
        QObject::connect(&storage, &S::ObjectRetrieveStart, &scope, [=](std::int32_t t, std::int32_t i) { note("start " + n(t) + "/" + n(i)); });
        QObject::connect(&storage, &S::ObjectRetrieveEnd, &scope, [=](std::int32_t t, std::int32_t i) { note("end " + n(t) + "/" + n(i)); });
        QObject::connect(&storage, &S::ObjectRetrieveProgress, &scope, [=](std::int32_t t, std::int32_t i, std::int32_t o, std::int32_t a) {
            note("progress " + n(t) + "/" + n(i) + " " + n(o) + "% " + n(a) + "%");
        });
        QObject::connect(&storage, &S::SessionBlocReceived, &scope, [=](const ClsFrame& f) { note("block " + f.TimeStamp().toStdString()); });
        QObject::connect(&storage, &S::SessionDeleted, &scope, [=](std::int32_t m, std::int32_t s) { note("deleted " + n(m) + "/" + n(s)); });
        QObject::connect(&storage, &S::SessionRetrievingStarted, &scope, [=](std::int32_t m, std::int32_t s) { note("started " + n(m) + "/" + n(s)); });
        QObject::connect(&storage, &S::SessionRetrievingCompleted, &scope, [=] { note("completed"); });
        QObject::connect(&storage, &S::SessionRetrievingCanceled, &scope, [=] { note("canceled"); });
        QObject::connect(&storage, &S::MarkerReached, &scope, [=, this](const std::shared_ptr<ClsMArker>& m) {
            markers.push_back(m);
            note("marker " + m->sMarkerType().toStdString() + " " + n(m->ID()) + " " + m->sTime().toStdString());
        });
        QObject::connect(&storage, &S::SessionListChange, &scope, [=, this](std::int32_t m) {
            note("list " + n(m));
            sentAtEvent = sent_.size();
        });
        QObject::connect(&storage, &S::SessionUpdated, &scope, [=](std::int32_t m, std::int32_t s) { note("updated " + n(m) + "/" + n(s)); });
    }
    void TearDown() override { ZeloprotService::SetConnector(nullptr); }

    // Declares the software-feature byte of the phone.
    void declareFeatures(std::uint8_t features)
    {
        ClsMobileCapabilities::Declared declared;
        declared.softwareFeatures = features;
        aid2G5.InfosAndSettings()->Capabilities().Declare(declared);
    }

    std::vector<std::string> takeSent()
    {
        std::vector<std::string> out;
        out.swap(sent_);
        return out;
    }
    std::vector<std::string> takeEvents()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    // A media list of `ids`, as the phone replies it.
    void receiveMediaList(const Bytes& ids)
    {
        Bytes items{0, static_cast<std::uint8_t>(ids.size())};
        items.insert(items.end(), ids.begin(), ids.end());
        aid2G5.Decode(Reply(4, 12, items));
    }

    ClsMobile mobile;
    cAId2G5& aid2G5 = *mobile.AId2G5();
    c2G5Storage& storage = *aid2G5.Storage();
    ClsMedias& medias = *storage.Medias();
    std::vector<std::string> events;
    std::vector<std::shared_ptr<ClsMArker>> markers;
    std::size_t sentAtEvent = 0;   // frames sent when SessionListChange was raised
    QObject scope;                 // ends the connections before what they fill goes

private:
    void SendTo(std::shared_ptr<ClsFrame> Frame, bool) override { sent_.push_back(Body(*Frame)); }

    std::vector<std::string> sent_;
};

} // namespace storage_test
