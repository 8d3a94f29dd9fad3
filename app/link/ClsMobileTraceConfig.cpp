// Trace-configuration files of the connected phone: the subtype bitmaps of the 2G/2.5G trace
// types and of the DVB-H radio-link trace, saved as an XML user-parameter file and sent back
// to the phone as configuration commands.
#include "ClsMobile.h"

#include "AppError.h"
#include "ApplicationIds.h"
#include "DefMessageType.h"
#include "DialogService.h"
#include "FctStd.h"
#include "FctStdFiles.h"
#include "FctStdText.h"
#include "ZeloprotService.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHTRC.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

const QString kSource = QStringLiteral("ClsMobile");
constexpr std::int32_t kDVBHTraceType = 7;
constexpr std::array<std::int32_t, 5> kTraceTypes2G5{0, 1, 2, 7, 9};
// The run-time errors of a file that cannot be written and of a value that is not a number.
constexpr int kPathFileAccessError = 75;
constexpr int kTypeMismatch = 13;

const QString kEol = QStringLiteral("\r\n");

// Only the entries a saved file holds may be sent: any other type would let a file send
// another service's configuration command.
bool isTraceConfigEntry(std::int32_t aid, std::int32_t type)
{
    if (aid == kAid2G5)
        return std::find(kTraceTypes2G5.begin(), kTraceTypes2G5.end(), type) != kTraceTypes2G5.end();
    return aid == kAidDVBH && type == kDVBHTraceType;
}

// The DVB-H bitmap in at least two hexadecimal digits, more when it needs them.
QString dvbhBitmapText(std::int32_t bitmap)
{
    const QString hex = QString::number(static_cast<std::uint32_t>(bitmap), 16).toUpper();
    return hex.size() >= 2 ? hex : QStringLiteral("0") + hex;
}

pugi::xml_node appendType(pugi::xml_node aid, std::int32_t type, const QString& bitmap)
{
    XmlDocument::AppendText(aid, kEol + QStringLiteral("\t\t"));
    pugi::xml_node element = XmlDocument::AppendElement(aid, QStringLiteral("TYPE"));
    XmlDocument::SetAttribute(element, QStringLiteral("Name"), DefMessageType::TypeText2G5(type, true, false));
    XmlDocument::SetAttribute(element, QStringLiteral("ID"), QString::number(type));
    XmlDocument::SetAttribute(element, QStringLiteral("BITMAP"), bitmap);
    return element;
}

pugi::xml_node appendAid(pugi::xml_node root, const QString& name, std::int32_t id)
{
    pugi::xml_node aid = XmlDocument::AppendElement(root, QStringLiteral("AID"));
    XmlDocument::SetAttribute(aid, QStringLiteral("Name"), name);
    XmlDocument::SetAttribute(aid, QStringLiteral("ID"), QString::number(id));
    return aid;
}

AppError typeMismatch()
{
    return {kTypeMismatch, kSource, QStringLiteral("Type mismatch")};
}

// A decimal number, blanks around it allowed; anything else is a conversion error.
std::int32_t numberValue(const QString& text)
{
    bool ok = false;
    const std::int32_t value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw typeMismatch();
    return value;
}

// One to eight hexadecimal digits filling the 32 bits ("FFFFFFFF" is -1).
std::int32_t hexValue(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 8)
        throw typeMismatch();
    // ASCII digits only: QChar::isDigit would pass any script's decimal digits, which the
    // conversion then rejects, and the bitmap would silently read 0.
    std::uint32_t value = 0;
    for (const QChar c : digits) {
        const int digit = FctStd::HexDigitValue(c);
        if (digit < 0)
            throw typeMismatch();
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

// The value of an attribute, or nothing when the element lacks it.
std::optional<QString> attribute(pugi::xml_node element, const QString& name)
{
    if (!XmlDocument::HasAttribute(element, name))
        return std::nullopt;
    return XmlDocument::Attribute(element, name);
}

} // namespace

void ClsMobile::SaveTraceConfig(const QString& path)
{
    XmlDocument document = FctStd::NewXmlDocument();
    pugi::xml_node top = document.dom();
    XmlDocument::AppendProcessingInstruction(top, QStringLiteral("xml"), QStringLiteral("version='1.0'"));
    XmlDocument::AppendComment(top, QStringLiteral("xml file used to store trace configuration."));
    pugi::xml_node root = XmlDocument::AppendElement(top, QStringLiteral("UserParam"));
    XmlDocument::SetAttribute(root, QStringLiteral("version"), QStringLiteral("0.0.0"));
    XmlDocument::SetAttribute(root, QStringLiteral("Name"), QString());
    XmlDocument::SetAttribute(root, QStringLiteral("ID"), QStringLiteral("2"));

    XmlDocument::AppendText(root, kEol + QStringLiteral("\t"));
    pugi::xml_node aid2G5 = appendAid(root, QStringLiteral("2G5"), kAid2G5);
    for (const std::int32_t type : kTraceTypes2G5)
        appendType(aid2G5, type, FctStd::HexPadded(aid2G5_->Trace()->Config(type), 4));
    XmlDocument::AppendText(aid2G5, kEol + QStringLiteral("\t"));
    XmlDocument::AppendText(root, kEol);

    pugi::xml_node aidDVBH = appendAid(root, QStringLiteral("DVB-H"), kAidDVBH);
    appendType(aidDVBH, kDVBHTraceType, dvbhBitmapText(aidDVBH_->Trace()->Config(kDVBHTraceType)));
    XmlDocument::AppendText(aidDVBH, kEol + QStringLiteral("\t"));
    XmlDocument::AppendText(root, kEol);

    QString error;
    if (!document.Save(path, &error))
        throw AppError(kPathFileAccessError, kSource, error);
    QString name = FctStd::FileNameOfPath(path);
    name.chop(4);   // ".xml"
    emit TraceConfigSaved(name);
}

bool ClsMobile::LoadTraceConfig(const QString& path)
{
    XmlDocument document;
    document.setPreserveWhiteSpace(false);
    if (!document.Load(path)) {
        MsgBox(QStringLiteral("You have error ") + document.ParseErrorReason(), MsgBoxStyle::OkOnly);
        return false;
    }
    // The whole file is read before the first send: a bad value anywhere refuses the file
    // with its conversion error, and the phone keeps the configuration it had.
    struct Entry {
        std::int32_t aid, type, bitmap;
    };
    std::vector<Entry> entries;
    // An element without the attributes that say where its bitmap goes is skipped.
    for (pugi::xml_node aidNode : document.DocumentElement().children()) {
        if (XmlDocument::LocalName(aidNode) != QLatin1String("AID"))
            continue;
        const std::optional<QString> aidText = attribute(aidNode, QStringLiteral("ID"));
        if (!aidText)
            continue;
        const std::int32_t aid = numberValue(*aidText);
        for (pugi::xml_node typeNode : aidNode.children()) {
            if (XmlDocument::LocalName(typeNode) != QLatin1String("TYPE"))
                continue;
            const std::optional<QString> typeText = attribute(typeNode, QStringLiteral("ID"));
            const std::optional<QString> bitmapText = attribute(typeNode, QStringLiteral("BITMAP"));
            if (!typeText || !bitmapText)
                continue;
            const std::int32_t type = numberValue(*typeText);
            const std::int32_t bitmap = hexValue(*bitmapText);
            if (isTraceConfigEntry(aid, type))
                entries.push_back({aid, type, bitmap});
        }
    }
    for (const Entry& entry : entries) {
        ZeloprotService::SendConfigBitmap(entry.aid, entry.type, entry.bitmap);
        // The phone's answers are handled between two sends.
        QCoreApplication::processEvents();
    }
    return true;
}
