/*
 * Converts between a MappingDocument and its XML text, and pairs stored positions with the markers
 * of a trace. Text and Save share build, Load and Parse share read, so a file and a text in memory
 * pass the same checks. Reading stops at the first fault and returns a result without a usable
 * document. TracePath and PlanPath then form paths according to the version kept in the document,
 * and Match gives a marker its element or leaves it empty.
 */
#include "MappingFile.h"

#include "XmlDocument.h"

#include <map>

namespace MappingFile {

namespace {

const QString kRoot = QStringLiteral("MAPPING");
const QString kMarker = QStringLiteral("MARKER");
const char* const kRootAttributes[] = {"version", "QzfFile", "MapFile"};
const char* const kMarkerAttributes[] = {"ID", "MarkerType", "X", "Y"};

// Both file names must be bare names here: the version written is kVersion, and read refuses a
// folder part for that version.
XmlDocument build(const MappingDocument& document)
{
    XmlDocument xml;
    pugi::xml_node top = xml.dom();
    XmlDocument::AppendProcessingInstruction(top, QStringLiteral("xml"), QStringLiteral("version='1.0'"));
    XmlDocument::AppendComment(top, QStringLiteral("xml file used to store QUELM mapping"));
    pugi::xml_node root = XmlDocument::AppendElement(top, kRoot);
    XmlDocument::SetAttribute(root, QStringLiteral("version"), kVersion);
    XmlDocument::SetAttribute(root, QStringLiteral("QzfFile"), document.QzfFile);
    XmlDocument::SetAttribute(root, QStringLiteral("MapFile"), document.MapFile);
    for (const MappingMarker& marker : document.markers) {
        XmlDocument::AppendText(root, QStringLiteral("\r\n\t"));
        pugi::xml_node element = XmlDocument::AppendElement(root, kMarker);
        // read takes X and Y by position, so these four attributes have to be written in this
        // order.
        XmlDocument::SetAttribute(element, QStringLiteral("ID"), marker.ID);
        XmlDocument::SetAttribute(element, QStringLiteral("MarkerType"), marker.MarkerType);
        XmlDocument::SetAttribute(element, QStringLiteral("X"), QString::number(marker.X));
        XmlDocument::SetAttribute(element, QStringLiteral("Y"), QString::number(marker.Y));
    }
    XmlDocument::AppendText(root, QStringLiteral("\r\n"));
    return xml;
}

// A whole number in decimal, with an optional sign, as the writer puts positions.
std::optional<std::int32_t> wholeNumber(const char* text)
{
    bool ok = false;
    const QString value = QString::fromUtf8(text).trimmed();
    // toInt also fails on an empty text, a fraction such as 15.5 and a number beyond 32 bits, so
    // none of these passes as position 0.
    const std::int32_t number = value.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

// A name of a file beside the mapping file: no folder part, no parent reference, no drive,
// no control character.
bool isBareFileName(const QString& name)
{
    // Two dots are refused anywhere in the name, so "plan..png" fails as well as "../plan.png".
    if (name.isEmpty() || name == QStringLiteral(".") || name.contains(QStringLiteral("..")))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

ReadResult refused(const QString& reason)
{
    ReadResult result;
    result.status = ReadResult::Refused;
    result.reason = reason;
    return result;
}

ReadResult read(const XmlDocument& xml)
{
    // Tested before the root element, so a document type leads to a refusal even in a file that is
    // no mapping.
    if (xml.HadDocumentType())
        return refused(QStringLiteral("the file declares a document type, which a mapping file never holds"));
    const pugi::xml_node root = xml.DocumentElement();
    // Kept apart from a refusal, and without a reason, so that a caller can tell another kind of
    // XML file from a faulty mapping.
    if (XmlDocument::LocalName(root) != kRoot) {
        ReadResult result;
        result.status = ReadResult::NotMapping;
        return result;
    }
    ReadResult result;
    for (const char* name : kRootAttributes)
        if (!root.attribute(name))
            return refused(QStringLiteral("the MAPPING element has no %1 attribute").arg(QString::fromLatin1(name)));
    MappingDocument& document = result.document;
    document.version = XmlDocument::Attribute(root, QStringLiteral("version"));
    document.QzfFile = XmlDocument::Attribute(root, QStringLiteral("QzfFile"));
    document.MapFile = XmlDocument::Attribute(root, QStringLiteral("MapFile"));
    // Files of kOldVersion hold full paths and skip this test. TracePath and PlanPath decide by
    // the same comparison, so the three must change together.
    if (document.version != kOldVersion)
        for (const QString* name : {&document.QzfFile, &document.MapFile})
            if (!isBareFileName(*name))
                return refused(QStringLiteral("\"%1\" is not the name of a file beside the mapping file").arg(*name));

    int index = 0;
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
        // Passes over the white-space text nodes that build puts between the elements, and over
        // other elements. index counts MARKER elements alone, from 1, for use in the reasons.
        if (element.type() != pugi::node_element || XmlDocument::LocalName(element) != kMarker)
            continue;
        ++index;
        std::vector<pugi::xml_attribute> attributes;
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
            attributes.push_back(a);
        if (attributes.size() < 4) {
            for (const char* name : kMarkerAttributes)
                if (!element.attribute(name))
                    return refused(QStringLiteral("MARKER element %1 has no %2 attribute").arg(index).arg(QString::fromLatin1(name)));
            return refused(QStringLiteral("MARKER element %1 has fewer than four attributes").arg(index));
        }
        const std::optional<std::int32_t> x = wholeNumber(attributes[2].value());
        const std::optional<std::int32_t> y = wholeNumber(attributes[3].value());
        if (!x || !y)
            return refused(QStringLiteral("MARKER element %1 has a position that is not a whole number").arg(index));
        document.markers.push_back({XmlDocument::Attribute(element, QStringLiteral("ID")),
                                    XmlDocument::Attribute(element, QStringLiteral("MarkerType")), *x, *y});
    }
    result.status = ReadResult::Read;
    return result;
}

QString beside(const QString& folder, const QString& name)
{
    // With an empty folder the name stays as it is; a slash in front would make it a path from the
    // root.
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

} // namespace

std::string Text(const MappingDocument& document)
{
    return build(document).SaveToString();
}

bool Save(const QString& path, const MappingDocument& document, QString* error)
{
    return build(document).Save(path, error);
}

ReadResult Load(const QString& path)
{
    XmlDocument xml;
    xml.setPreserveWhiteSpace(true);
    if (!xml.Load(path))
        return refused(xml.ParseErrorReason());
    return read(xml);
}

ReadResult Parse(const QByteArray& text)
{
    XmlDocument xml;
    xml.setPreserveWhiteSpace(true);
    if (!xml.LoadText(text))
        return refused(xml.ParseErrorReason());
    return read(xml);
}

QString TracePath(const MappingDocument& document, const QString& folder)
{
    return document.version == kOldVersion ? document.QzfFile : beside(folder, document.QzfFile);
}

QString PlanPath(const MappingDocument& document, const QString& folder)
{
    return document.version == kOldVersion ? document.MapFile : beside(folder, document.MapFile);
}

std::vector<std::optional<MappingMarker>> Match(const std::vector<QString>& markerTexts,
                                                const std::vector<MappingMarker>& elements)
{
    std::vector<std::optional<MappingMarker>> out(markerTexts.size());
    bool anyId = false;
    // A single matching ID switches the whole match to IDs. Positions and IDs are not mixed, so a
    // marker whose text has no element then stays empty.
    for (const MappingMarker& element : elements)
        for (const QString& text : markerTexts)
            anyId = anyId || element.ID == text;
    if (!anyId) {
        for (std::size_t i = 0; i < out.size() && i < elements.size(); ++i)
            out[i] = elements[i];
        return out;
    }
    // The elements of each ID in document order, handed out one per marker of that text.
    std::map<QString, std::vector<const MappingMarker*>> byId;
    // The map holds pointers into elements, which must not change while it is in use.
    for (const MappingMarker& element : elements)
        byId[element.ID].push_back(&element);
    std::map<QString, std::size_t> used;
    for (std::size_t i = 0; i < markerTexts.size(); ++i) {
        const auto found = byId.find(markerTexts[i]);
        if (found == byId.end())
            continue;
        // Starts at 0 for a new text and counts the elements already handed out. With texts A, A,
        // B and element IDs A, B, A, the first A gets element 0, the second A element 2 and B
        // element 1; a third A would find k = 2 and stay empty.
        std::size_t& k = used[markerTexts[i]];
        if (k < found->second.size())
            out[i] = *found->second[k++];
    }
    return out;
}

} // namespace MappingFile
