/*
 * Keeps channel ranges per band and moves them between the phone's reply frame, the XML set file
 * and the lists in memory. Decode and load both collect their input apart and touch the members
 * only once it has been read whole, so a failed read leaves the set as it was. Decode derives the
 * band from each range's start channel, while load takes it from the BAND element and checks the
 * channels against it. Access by band number goes through the bounds check of FreqSet.
 */
#include "cFreqSets.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "FctStd.h"
#include "FctStdFiles.h"
#include "DialogService.h"
#include "XmlNumbers.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kFileBands = 4;   // the file holds bands 0 to 3

QString indent(int tabs)
{
    return QStringLiteral("\r\n") + QString(tabs, QLatin1Char('\t'));
}

} // namespace

ClsChannelSets& cFreqSets::FreqSet(std::int32_t band)
{
    // Reuses the bounds check of the const overload; casting const away is legitimate because this
    // object itself is not const.
    return const_cast<ClsChannelSets&>(std::as_const(*this).FreqSet(band));
}

const ClsChannelSets& cFreqSets::FreqSet(std::int32_t band) const
{
    if (band < 0 || band >= BandCount)
        throw AppError::indexOutOfRange(QStringLiteral("cFreqSets"));
    return bands_[static_cast<std::size_t>(band)];
}

std::int32_t cFreqSets::FindInfBound(std::int32_t RF) const
{
    // The loops do not stop at a hit, so a later match replaces an earlier one: if a band held
    // 10-20 and then 15-30, channel 18 would give 15.
    std::int32_t bound = NotInSet;
    for (const ClsChannelSets& band : bands_) {
        for (const ClsChannelSet& range : band) {
            if (range.StartChannel() <= RF && RF <= range.EndChannel())
                bound = range.StartChannel();
        }
    }
    return bound;
}

bool cFreqSets::IsRFinSet(std::int32_t RF) const
{
    // Both bounds belong to a range, and the first hit settles the answer.
    for (const ClsChannelSets& band : bands_) {
        for (const ClsChannelSet& range : band) {
            if (range.StartChannel() <= RF && RF <= range.EndChannel())
                return true;
        }
    }
    return false;
}

void cFreqSets::CLear()
{
    for (ClsChannelSets& band : bands_)
        band.CLear();
}

void cFreqSets::Decode(int lStartOffset, const ClsFrame& frame)
{
    // Everything is read before the set changes.
    const int count = frame.Item(lStartOffset);
    std::vector<ClsChannelSet> ranges;
    for (int r = 0; r < count; ++r) {
        // Skips the count item and r blocks of four: with lStartOffset 2, range 1 begins at item
        // 7.
        const int at = lStartOffset + 1 + 4 * r;
        // The low three bits of the first byte are the channel's high bits, the other five are
        // dropped: 0x02, 0x0A gives 2 * 256 + 10 = 522.
        ranges.emplace_back((frame.Item(at) & 7) << 8 | frame.Item(at + 1), (frame.Item(at + 2) & 7) << 8 | frame.Item(at + 3));
    }
    CLear();
    for (const ClsChannelSet& range : ranges) {
        // A negative band must not reach FreqSet, which would throw after the old ranges have
        // already been cleared.
        const std::int32_t band = FctStd::BandOfARFCN(range.StartChannel());
        if (band >= 0)
            FreqSet(band).Add(range);
    }
}

bool cFreqSets::Save(const QString& sXMLFileName, QString* error) const
{
    XmlDocument doc = FctStd::NewXmlDocument();
    XmlDocument::AppendProcessingInstruction(doc.dom(), QStringLiteral("xml"), QStringLiteral("version='1.0'"));
    XmlDocument::AppendComment(doc.dom(), QStringLiteral("xml file used to store frequencies set to scan."));
    pugi::xml_node root = XmlDocument::AppendElement(doc.dom(), QStringLiteral("UserParam"));
    XmlDocument::SetAttribute(root, QStringLiteral("version"), QStringLiteral("0.0.0"));
    XmlDocument::SetAttribute(root, QStringLiteral("Name"), name_);
    XmlDocument::SetAttribute(root, QStringLiteral("ID"), QStringLiteral("1"));
    // Ranges of band 4 are not written, so they do not survive a save followed by a load.
    for (std::int32_t b = 0; b < kFileBands; ++b) {
        XmlDocument::AppendText(root, indent(1));
        pugi::xml_node band = XmlDocument::AppendElement(root, QStringLiteral("BAND"));
        XmlDocument::SetAttribute(band, QStringLiteral("BandID"), QString::number(b));
        XmlDocument::SetAttribute(band, QStringLiteral("Name"), FctStd::BandName(b));
        for (const ClsChannelSet& range : FreqSet(b)) {
            XmlDocument::AppendText(band, indent(2));
            pugi::xml_node set = XmlDocument::AppendElement(band, QStringLiteral("SET"));
            XmlDocument::SetAttribute(set, QStringLiteral("StartRF"), QString::number(range.StartChannel()));
            XmlDocument::SetAttribute(set, QStringLiteral("EndRF"), QString::number(range.EndChannel()));
        }
        XmlDocument::AppendText(band, indent(1));
    }
    XmlDocument::AppendText(root, QStringLiteral("\r\n"));
    return doc.Save(sXMLFileName, error);
}

std::int32_t cFreqSets::load(const QString& sXMLFileName)
{
    XmlDocument doc = FctStd::NewXmlDocument();
    if (!doc.Load(sXMLFileName)) {
        MsgBox(QStringLiteral("You have error ") + doc.ParseErrorReason(), MsgBoxStyle::OkOnly);
        return -1;
    }
    // The whole file is read into a copy first: a set with one channel that a scan could
    // not send is refused as a whole, and the set stays as it was.
    cFreqSets read = *this;
    read.CLear();
    // A BAND element without a BandID uses the band of the last accepted one, or band 0 at the
    // start.
    std::int32_t band = 0;
    for (pugi::xml_node element : doc.DocumentElement().children()) {
        if (element.type() != pugi::node_element || XmlDocument::LocalName(element) != QLatin1String("BAND"))
            continue;
        if (XmlDocument::HasAttribute(element, QStringLiteral("BandID"))) {
            const std::optional<std::int32_t> id = XmlNumbers::Integer(XmlDocument::Attribute(element, QStringLiteral("BandID")));
            // FreqSet would throw on such a number; skipping the element also skips its SET
            // children.
            if (!id || *id < 0 || *id >= BandCount)
                continue;
            band = *id;
        }
        for (pugi::xml_node set : element.children()) {
            if (set.type() != pugi::node_element || XmlDocument::LocalName(set) != QLatin1String("SET"))
                continue;
            // An empty result means the attribute is present but not a number. A missing one gives
            // 0, which must still pass the channel check of its band.
            const auto channel = [&](const char* name) -> std::optional<std::int32_t> {
                const QString attribute = QString::fromLatin1(name);
                if (!XmlDocument::HasAttribute(set, attribute))
                    return 0;
                return XmlNumbers::Integer(XmlDocument::Attribute(set, attribute));
            };
            const std::optional<std::int32_t> start = channel("StartRF");
            const std::optional<std::int32_t> end = channel("EndRF");
            if (!start || !end)
                continue;
            QString fault;
            if (ClsChannelSets::CheckChannel(band, *start) != ClsChannelSets::Success)
                fault = QStringLiteral("StartRF %1 is no channel of %2").arg(*start).arg(FctStd::BandName(band));
            else if (ClsChannelSets::CheckChannel(band, *end) != ClsChannelSets::Success)
                fault = QStringLiteral("EndRF %1 is no channel of %2").arg(*end).arg(FctStd::BandName(band));
            else if (*end < *start)
                fault = QStringLiteral("the range %1-%2 of %3 ends below its start").arg(*start).arg(*end).arg(FctStd::BandName(band));
            // One bad range refuses the entire file: the return drops the copy, and bands_ has not
            // been touched yet.
            if (!fault.isEmpty()) {
                MsgBox(QStringLiteral("You have error ") + fault, MsgBoxStyle::OkOnly);
                return -1;
            }
            read.FreqSet(band).Add({*start, *end});
        }
    }
    // Only the ranges are taken over. The Name attribute that Save writes is not read back, so
    // name_ keeps its value.
    bands_ = std::move(read.bands_);
    return 0;
}
