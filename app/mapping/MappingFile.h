#pragma once
// The mapping file (".qm2"): which trace file is mapped, on which floor-plan picture, and
// where each placed marker of the trace lies on the plan. An XML document:
//
//     <?xml version='1.0'?>
//     <!--xml file used to store QUELM mapping-->
//     <MAPPING version="2.1.0" QzfFile="walk.zf2" MapFile="plan.png">
//     	<MARKER ID="Marker 1" MarkerType="Numeric" X="15" Y="30"/>
//     </MAPPING>
//
// (each MARKER after CR LF TAB, the closing tag after CR LF). X and Y are twips from the
// plan's top-left corner at zoom 100 %; the reader takes them as the third and fourth
// attribute. Version "1.0.0" files hold full paths; every other version holds names of
// files beside the mapping file.
//
// The reader refuses as a whole, with a reason, a file that is not well-formed, declares a
// document type (which could bring in outside entities), lacks an attribute, holds a
// position that is not a whole number, or names its files with a folder part when it may
// only name files beside it.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct MappingMarker {
    QString ID;           // "Marker " and the marker number
    QString MarkerType;   // "Numeric" or "Vocal"
    std::int32_t X = 0;
    std::int32_t Y = 0;

    bool operator==(const MappingMarker&) const = default;
};

struct MappingDocument {
    QString version;
    QString QzfFile;
    QString MapFile;
    std::vector<MappingMarker> markers;
};

namespace MappingFile {

inline const QString kVersion = QStringLiteral("2.1.0");
inline const QString kOldVersion = QStringLiteral("1.0.0");

// The document's text, as Save writes it (the version written is always kVersion).
std::string Text(const MappingDocument& document);
// Writes the file whole or not at all; false with `error` set when it cannot be written.
bool Save(const QString& path, const MappingDocument& document, QString* error = nullptr);

struct ReadResult {
    enum Status {
        Read,         // document filled
        Refused,      // not well-formed or not acceptable: `reason` says why
        NotMapping,   // well-formed, but its root element is not MAPPING
    } status = Refused;
    QString reason;
    MappingDocument document;
};
ReadResult Load(const QString& path);
ReadResult Parse(const QByteArray& text);

// The trace file and the plan a document names, for a mapping file in `folder`.
QString TracePath(const MappingDocument& document, const QString& folder);
QString PlanPath(const MappingDocument& document, const QString& folder);

// Which element gives the position of each marker of the trace, by the markers' list texts:
// the k-th element whose ID is a marker's text goes to the k-th marker of that text; only
// when no element's ID is the text of any marker do elements go to markers by position.
// Elements left over are ignored.
std::vector<std::optional<MappingMarker>> Match(const std::vector<QString>& markerTexts,
                                                const std::vector<MappingMarker>& elements);

} // namespace MappingFile
