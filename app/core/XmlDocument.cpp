/*
 * Turns XML text into a pugixml tree and back, with small helpers that build and read nodes using
 * Qt strings, converted to and from UTF-8 on the way. Load() and LoadText() both end in Parse(),
 * which drops a DOCTYPE and notes that it was there. A load that fails leaves the tree empty and
 * its cause in parseErrorReason_; one that succeeds clears that text. Save() takes its bytes from
 * SaveToString() and hands them to the atomic writer, so nothing here touches the target file
 * directly.
 */
#include "XmlDocument.h"

#include "AtomicFileWriter.h"
#include "FileToRead.h"

#include <QFile>

#include <algorithm>
#include <sstream>

namespace {

// A user file this big is not one of ours: refuse it rather than read it all.
constexpr qint64 kMaxFileSize = 64 << 20;

// The callers pass c_str() of this temporary straight to pugixml, which copies the text before the
// full expression ends.
std::string Utf8(const QString& text) { return text.toStdString(); }

} // namespace

pugi::xml_node XmlDocument::DocumentElement() const
{
    return doc_.document_element();
}

pugi::xml_node XmlDocument::AppendProcessingInstruction(pugi::xml_node parent, const QString& target, const QString& data)
{
    pugi::xml_node pi = parent.append_child(pugi::node_pi);
    pi.set_name(Utf8(target).c_str());
    pi.set_value(Utf8(data).c_str());
    return pi;
}

pugi::xml_node XmlDocument::AppendComment(pugi::xml_node parent, const QString& text)
{
    pugi::xml_node comment = parent.append_child(pugi::node_comment);
    comment.set_value(Utf8(text).c_str());
    return comment;
}

pugi::xml_node XmlDocument::AppendElement(pugi::xml_node parent, const QString& name)
{
    return parent.append_child(Utf8(name).c_str());
}

pugi::xml_node XmlDocument::AppendText(pugi::xml_node parent, const QString& text)
{
    pugi::xml_node node = parent.append_child(pugi::node_pcdata);
    node.set_value(Utf8(text).c_str());
    return node;
}

void XmlDocument::SetAttribute(pugi::xml_node element, const QString& name, const QString& value)
{
    const std::string key = Utf8(name);
    pugi::xml_attribute attribute = element.attribute(key.c_str());
    // A missing attribute comes back as a null handle, on which set_value would do nothing, hence
    // the append. On <x a="1" b="2"/>, setting a to 3 gives a="3" b="2".
    if (!attribute)
        attribute = element.append_attribute(key.c_str());
    attribute.set_value(Utf8(value).c_str());
}

// Cuts at the first colon: in "xs:element" it is at index 2, so the text from index 3, "element",
// is returned. A null node has an empty name and gives an empty string.
QString XmlDocument::LocalName(pugi::xml_node node)
{
    const QString name = QString::fromUtf8(node.name());
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

bool XmlDocument::HasAttribute(pugi::xml_node element, const QString& name)
{
    return static_cast<bool>(element.attribute(Utf8(name).c_str()));
}

// A missing attribute reads as an empty string, just as one whose value is empty; HasAttribute()
// tells the two apart.
QString XmlDocument::Attribute(pugi::xml_node element, const QString& name)
{
    return QString::fromUtf8(element.attribute(Utf8(name).c_str()).value());
}

std::string XmlDocument::SaveToString() const
{
    std::ostringstream out;
    for (pugi::xml_node node : doc_.children()) {
        // format_raw adds no indentation or line breaks, so whitespace in the content stays as
        // built. Printing node by node also adds no XML declaration, which xml_document::save
        // would do by itself.
        node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
        out << "\r\n";
    }
    return out.str();
}

bool XmlDocument::Save(const QString& path, QString* error) const
{
    const std::string text = SaveToString();
    // User parameters and mappings carry no trace content: new ones are as the umask says.
    const QString reason = WriteFileAtomically(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                               AtomicFileWriter::NewFile::UmaskDefault);
    // Written on success too, where the reason is empty, so an older message does not linger in
    // the caller's string.
    if (error)
        *error = reason;
    return reason.isEmpty();
}

bool XmlDocument::Load(const QString& path)
{
    QFile file(path);
    QString reason;
    if (!OpenToRead(file, &reason)) {
        doc_.reset();
        parseErrorReason_ = QStringLiteral("the file \"%1\" cannot be opened (%2)").arg(path, reason);
        return false;
    }
    // Checked before readAll() so that a huge file never fills memory; a file of exactly
    // 67,108,864 bytes still passes.
    if (file.size() > kMaxFileSize) {
        doc_.reset();
        parseErrorReason_ = QStringLiteral("the file \"%1\" is too large").arg(path);
        return false;
    }
    const QByteArray text = file.readAll();
    // readAll() returns the bytes it got even when reading failed midway; without this check a
    // cut-off text would go to the parser.
    if (file.error() != QFileDevice::NoError) {
        doc_.reset();
        parseErrorReason_ = QStringLiteral("the file \"%1\" cannot be read (%2)").arg(path, file.errorString());
        return false;
    }
    return Parse(text);
}

// The size limit of Load() does not apply to text given in memory.
bool XmlDocument::LoadText(const QByteArray& text)
{
    return Parse(text);
}

bool XmlDocument::Parse(const QByteArray& text)
{
    // pugixml never loads a DTD or expands a declared entity. The DOCTYPE node is kept only
    // long enough to note that there was one, then dropped: the document is as if skipped.
    unsigned options = pugi::parse_default | pugi::parse_pi | pugi::parse_comments | pugi::parse_declaration
                       | pugi::parse_doctype;
    // Without this option pugixml drops text nodes of whitespace alone while parsing, so
    // setPreserveWhiteSpace() has to be called before the load.
    if (preserveWhiteSpace_)
        options |= pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result =
        doc_.load_buffer(text.constData(), static_cast<std::size_t>(text.size()), options, pugi::encoding_auto);
    hadDocumentType_ = false;
    if (result) {
        for (pugi::xml_node node = doc_.first_child(); node;) {
            // Taken before the removal, which destroys the node and with it the link to its
            // sibling.
            const pugi::xml_node next = node.next_sibling();
            if (node.type() == pugi::node_doctype) {
                hadDocumentType_ = true;
                doc_.remove_child(node);
            }
            node = next;
        }
        parseErrorReason_.clear();
        return true;
    }
    // Line and column of the offset the parser stopped at (counted on the bytes as read).
    const qsizetype offset = std::clamp<qsizetype>(static_cast<qsizetype>(result.offset), 0, text.size());
    const QByteArray before = text.left(offset);
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
    parseErrorReason_ = QStringLiteral("%1 at line %2, column %3")
                            .arg(QString::fromUtf8(result.description()))
                            .arg(line)
                            .arg(column);
    // After an error pugixml keeps the part of the tree it had parsed; this drops it, so that no
    // caller works on half a document.
    doc_.reset();
    return false;
}
