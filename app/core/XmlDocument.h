#pragma once
// The program's XML document: a pugixml DOM with the few operations the user files need
// (processing instruction, comment, element, attributes in the order written, text node,
// save, load with a reason text on failure, child walk by local name).
//
// Loading never resolves anything from outside: a DOCTYPE, with its internal subset and any
// external DTD reference, is skipped, and entity references other than the five predefined ones
// and numeric character references stay as literal text.
#include <QString>

#include <pugixml.hpp>

class XmlDocument {
public:
    XmlDocument() = default;
    XmlDocument(XmlDocument&&) = default;
    XmlDocument& operator=(XmlDocument&&) = default;

    // Whitespace-only text nodes are kept on load when true (they are always written as built).
    bool PreserveWhiteSpace() const { return preserveWhiteSpace_; }
    void setPreserveWhiteSpace(bool on) { preserveWhiteSpace_ = on; }

    pugi::xml_document& dom() { return doc_; }
    const pugi::xml_document& dom() const { return doc_; }
    // The root element (a null node when there is none).
    pugi::xml_node DocumentElement() const;

    // Building: each appends a new last child to `parent` and returns it.
    static pugi::xml_node AppendProcessingInstruction(pugi::xml_node parent, const QString& target, const QString& data);
    static pugi::xml_node AppendComment(pugi::xml_node parent, const QString& text);
    static pugi::xml_node AppendElement(pugi::xml_node parent, const QString& name);
    static pugi::xml_node AppendText(pugi::xml_node parent, const QString& text);
    // A new attribute goes after the existing ones; an existing one keeps its place.
    static void SetAttribute(pugi::xml_node element, const QString& name, const QString& value);

    // Reading.
    static QString LocalName(pugi::xml_node node);
    static bool HasAttribute(pugi::xml_node element, const QString& name);
    static QString Attribute(pugi::xml_node element, const QString& name);

    // Writes the document as UTF-8, attribute values in double quotes, top-level nodes each on
    // its own line, everything else exactly as built. The file is replaced only once it is
    // written whole and flushed to disk: a failed save leaves an older file as it was. False
    // with `error` set, the system's reason in it, when it cannot be written.
    bool Save(const QString& path, QString* error = nullptr) const;
    std::string SaveToString() const;

    // Replaces the content with the file's. False on a parse error or a file that cannot be
    // read (a missing file included); ParseErrorReason() then tells why.
    bool Load(const QString& path);
    bool LoadText(const QByteArray& text);
    const QString& ParseErrorReason() const { return parseErrorReason_; }
    // True when the text last loaded held a DOCTYPE (skipped all the same): files the program
    // writes itself never hold one, so their readers can refuse such a file.
    bool HadDocumentType() const { return hadDocumentType_; }

private:
    bool Parse(const QByteArray& text);

    pugi::xml_document doc_;
    bool preserveWhiteSpace_ = false;
    QString parseErrorReason_;
    bool hadDocumentType_ = false;
};
