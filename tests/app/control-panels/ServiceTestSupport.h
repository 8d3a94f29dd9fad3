#pragma once
// The command services under test on a real phone object: what they send is caught where
// the connector would take it, as "subtype: content" in hexadecimal, and received frames are
// built byte by byte. Message boxes are scripted; files go to a temporary folder.
#include "ClsFrame.h"
#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ScriptedDialogs.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace controltest {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t from = 0, std::size_t to = std::string::npos)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = from; i < std::min(to, bytes.size()); ++i) {
        if (!out.empty())
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// A received frame: 0x02, aid, length, type/category, subtype, content, checksum, 0x03.
inline ClsFrame received(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& content)
{
    Bytes bytes{0x02, 2, static_cast<std::uint8_t>((content.size() + 2) >> 8), static_cast<std::uint8_t>(content.size() + 2),
                static_cast<std::uint8_t>(type << 4 | category), subtype};
    bytes.insert(bytes.end(), content.begin(), content.end());
    bytes.insert(bytes.end(), {0, 0x03});
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

// A successful reply (category 2) or information frame (category 4): time stamp 1, result
// byte 0, then the items.
inline ClsFrame report(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& items)
{
    Bytes content{0, 0, 0, 1, 0};
    content.insert(content.end(), items.begin(), items.end());
    return received(type, subtype, category, content);
}

class Services : public ::testing::Test, private ZeloprotService::FrameSink {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ZeloprotService::SetConnector(this);
    }
    void TearDown() override { ZeloprotService::SetConnector(nullptr); }

    // "subtype: content" of every frame sent since the last call.
    std::vector<std::string> takeSent()
    {
        std::vector<std::string> out;
        for (const auto& frame : sent_)
            out.push_back(std::to_string(frame->SubType()) + ":" + (frame->bytes().size() > 8 ? " " : "")
                          + hex(frame->bytes(), 6, frame->bytes().size() - 2));
        sent_.clear();
        return out;
    }
    std::vector<std::string> takeWholeFrames()
    {
        std::vector<std::string> out;
        for (const auto& frame : sent_)
            out.push_back(frame->formatToString().toStdString());
        sent_.clear();
        return out;
    }

    void declare(std::uint8_t bands, std::int32_t servicesBitmap = 0x7F)
    {
        ClsMobileCapabilities::Declared declared;
        declared.bands = bands;
        declared.supportedSubtypes[8] = servicesBitmap;
        aid2G5.InfosAndSettings()->Capabilities().Declare(declared);
    }

    QString path(const QString& name) const { return tmp.filePath(name); }

    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    ScopedDialogService dialogService{dialogs};
    std::vector<std::string> seen;
    ClsMobile mobile;
    cAId2G5& aid2G5 = *mobile.AId2G5();

private:
    void SendTo(std::shared_ptr<ClsFrame> Frame, bool) override { sent_.push_back(std::move(Frame)); }

    std::vector<std::shared_ptr<ClsFrame>> sent_;
};

} // namespace controltest
