#pragma once
// Frames and a phone-information fake for the tests of the PLMN, MM, GMM, SM and QoS
// profile decoders.
#include "AppError.h"
#include "ClsFrame.h"
#include "MobileInfo.h"
#include "ProtocolVersion.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace nas_test {

using Bytes = std::vector<std::uint8_t>;

// A received trace frame (category 3) of application 2 with the given content items.
inline ClsFrame TraceFrame(int type, int subtype, const Bytes& content, std::uint32_t timeStamp = 0)
{
    const std::size_t length = 2 + 4 + content.size();
    Bytes bytes = {0x02, 0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(type << 4 | 3), static_cast<std::uint8_t>(subtype),
                   static_cast<std::uint8_t>(timeStamp >> 24), static_cast<std::uint8_t>(timeStamp >> 16),
                   static_cast<std::uint8_t>(timeStamp >> 8), static_cast<std::uint8_t>(timeStamp)};
    bytes.insert(bytes.end(), content.begin(), content.end());
    bytes.push_back(0x00); // checksum
    bytes.push_back(0x03);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The 30 equivalent-PLMN columns of the MM and GMM headers.
inline const QString kPlmnListHeader = QStringLiteral(
    "MCC 1;MNC 1;MCC2;MNC2;MCC3;MNC3;MCC4;MNC4;MCC5;MNC5;MCC6;MNC6;MCC7;MNC7;MCC8;MNC8;MCC9;MNC9;"
    "MCC10;MNC10;MCC11;MNC11;MCC12;MNC12;MCC13;MNC13;MCC14;MNC14;MCC15;MNC15");

// `n` fields of "***" joined by ";".
inline QString Stars(int n)
{
    QStringList fields;
    for (int i = 0; i < n; ++i)
        fields << QStringLiteral("***");
    return fields.join(QLatin1Char(';'));
}

// The phone information object as far as decoders see it: a protocol version.
class FakeMobileInfo : public MobileInfo {
public:
    explicit FakeMobileInfo(QString version) : version_(std::move(version)) {}
    bool LaterProtocolVersion(const QString& sVersionRef) const override
    {
        return IsLaterProtocolVersion(version_, sVersionRef);
    }

private:
    QString version_;
};

// Runs `decode` and checks that it raised the frame's own "Index out of bound" error.
inline void ExpectFrameError(const std::function<void()>& decode, const std::string& what)
{
    try {
        decode();
        ADD_FAILURE() << what << ": decoded without error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code(), -1000) << what;
        EXPECT_EQ(e.source(), "ClsFrame") << what;
        EXPECT_EQ(e.description(), "Index out of bound") << what;
    }
}

// Random contents of every length up to `maxLength`, plus every truncation of `valid`:
// `decode` must either succeed or raise an AppError, never anything else.
template <typename Decode>
void FuzzFrames(int type, int subtype, const Bytes& valid, std::size_t maxLength, Decode decode)
{
    std::mt19937 random(20240611u + static_cast<unsigned>(subtype));
    std::uniform_int_distribution<int> octet(0, 255);
    std::vector<Bytes> contents;
    for (std::size_t n = 0; n <= valid.size(); ++n)
        contents.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
    for (int round = 0; round < 3000; ++round) {
        Bytes content(static_cast<std::size_t>(round) % (maxLength + 1));
        for (auto& b : content)
            b = static_cast<std::uint8_t>(octet(random));
        contents.push_back(std::move(content));
    }
    for (int round = 0; round < 2000; ++round) { // the valid frame with a few bytes flipped
        Bytes content = valid;
        for (int k = 0; k < 3 && !content.empty(); ++k)
            content[static_cast<std::size_t>(octet(random)) % content.size()] = static_cast<std::uint8_t>(octet(random));
        contents.push_back(std::move(content));
    }
    for (const Bytes& content : contents) {
        const ClsFrame frame = TraceFrame(type, subtype, content);
        try {
            decode(frame);
        } catch (const AppError&) {
        }
    }
}

} // namespace nas_test
