// The layer-message forcing file: root UserParam (ID "3") holding one Forcing element with
// its Trigger and Parameters, every field an element of its own.
#include "cLmForcing.h"

#include "AppError.h"
#include "FctStdFiles.h"
#include "HexText.h"
#include "DialogService.h"
#include "XmlNumbers.h"

namespace {

QString cLmForcingFileIndent(int tabs)
{
    return QStringLiteral("\r\n") + QString(tabs, QLatin1Char('\t'));
}

// Appends the field elements of a group, each followed by its line break; the last one's
// closes the group.
void appendFields(pugi::xml_node group, std::initializer_list<std::pair<const char*, QString>> fields)
{
    // Puts the first field on a line of its own, three tabs deep; the loop then adds the break
    // after each field.
    XmlDocument::AppendText(group, cLmForcingFileIndent(3));
    std::size_t i = 0;
    for (const auto& [name, value] : fields) {
        pugi::xml_node field = XmlDocument::AppendElement(group, QString::fromLatin1(name));
        // An unset value leaves an element without text, which readFile reads as "nothing given"
        // for the discriminator, message type and byte fields.
        if (!value.isEmpty())
            XmlDocument::AppendText(field, value);
        // The last field is followed by two tabs instead of three, so that the group's closing tag
        // lines up with its opening tag.
        XmlDocument::AppendText(group, cLmForcingFileIndent(++i == fields.size() ? 2 : 3));
    }
}

QString textOf(pugi::xml_node element)
{
    return QString::fromUtf8(element.text().get());
}

// An XML comment may hold neither "--" nor a final "-": the comment is written with a blank
// between such hyphens, so that no comment can end the node early or make the file unreadable.
QString commentText(QString text)
{
    // One pass is not enough for longer runs: "---" first becomes "- --", and only the second pass
    // gives "- - -".
    while (text.contains(QLatin1String("--")))
        text.replace(QLatin1String("--"), QLatin1String("- -"));
    // Has to follow the loop, which can itself leave a hyphen at the end.
    if (text.endsWith(QLatin1Char('-')))
        text += QLatin1Char(' ');
    return text;
}

bool named(pugi::xml_node node, const char* name)
{
    return node.type() == pugi::node_element && std::string_view(node.name()) == name;
}

// Reads the text of a hexadecimal byte-string field into `octets`; false when it is not one.
bool readOctets(pugi::xml_node field, cLmForcing::Octets& octets)
{
    const QString text = textOf(field);
    // An empty field is accepted and leaves the octets as they were; only text that cannot be
    // converted makes the result false.
    if (text.isEmpty())
        return true;
    octets = HexText::Octets(text);
    return octets.has_value();
}

} // namespace

void cLmForcing::Save(const QString& sXMLFileName) const
{
    XmlDocument doc = FctStd::NewXmlDocument();
    XmlDocument::AppendProcessingInstruction(doc.dom(), QStringLiteral("xml"), QStringLiteral("version='1.0'"));
    XmlDocument::AppendComment(doc.dom(), QStringLiteral("xml file used to store Layer message forcing."));
    pugi::xml_node root = XmlDocument::AppendElement(doc.dom(), QStringLiteral("UserParam"));
    XmlDocument::SetAttribute(root, QStringLiteral("version"), QStringLiteral("0.0.0"));
    XmlDocument::SetAttribute(root, QStringLiteral("Name"), QString());
    XmlDocument::SetAttribute(root, QStringLiteral("ID"), QStringLiteral("3"));
    XmlDocument::AppendText(root, cLmForcingFileIndent(1));
    pugi::xml_node forcing = XmlDocument::AppendElement(root, QStringLiteral("Forcing"));
    // The kind is stored as its number, which readFile takes back from the same attribute. The
    // state is not written, so a loaded forcing keeps the state the object had.
    XmlDocument::SetAttribute(forcing, QStringLiteral("ForcingType"), QString::number(forcingType_));
    if (!comment_.isEmpty()) {
        XmlDocument::AppendText(forcing, cLmForcingFileIndent(2));
        // The blanks put between hyphens are not removed on reading: a comment "a--b" comes back
        // as "a- -b".
        XmlDocument::AppendComment(forcing, commentText(comment_));
    }
    XmlDocument::AppendText(forcing, cLmForcingFileIndent(2));
    appendFields(XmlDocument::AppendElement(forcing, QStringLiteral("Trigger")),
                 {{"Direction", QString::number(dir_)}, {"ProtocolDiscriminator", Pd()}, {"MessageType", mt()},
                  {"Data", TriggerData()}, {"Mask", TriggerMask()}});
    XmlDocument::AppendText(forcing, cLmForcingFileIndent(2));
    // An unset channel is written as -1, a value readFile accepts, so it comes back unset.
    appendFields(XmlDocument::AppendElement(forcing, QStringLiteral("Parameters")),
                 {{"Counter", QString::number(counter_)}, {"Channel", QString::number(channel_)}, {"Data", Data()}, {"Mask", Mask()}});
    XmlDocument::AppendText(forcing, cLmForcingFileIndent(1));
    XmlDocument::AppendText(root, QStringLiteral("\r\n"));
    QString error;
    // Failure is thrown here, whereas load shows a message and returns false; callers have to
    // handle the two differently.
    if (!doc.Save(sXMLFileName, &error))
        throw AppError(75, QStringLiteral("cLmForcing"), QStringLiteral("Path/File access error: ") + error);
}

bool cLmForcing::load(const QString& sXMLFileName)
{
    XmlDocument doc;
    QString reason;
    // The checks run in this order because readFile needs a parsed document. An empty reason is
    // the sign of success.
    if (!doc.Load(sXMLFileName))
        reason = doc.ParseErrorReason();
    else if (doc.HadDocumentType())
        reason = QStringLiteral("the file declares a document type, which a forcing file never holds");
    else
        reason = readFile(doc);
    // By this point readFile has already stored the new values in this object; with any reason
    // given it has changed nothing.
    if (reason.isEmpty())
        return true;
    MsgBox(QStringLiteral("You have error ") + reason, MsgBoxStyle::OkOnly);
    return false;
}

QString cLmForcing::readFile(const XmlDocument& doc)
{
    const pugi::xml_node forcing = doc.DocumentElement().first_child();
    // Only the first child of the root is looked at, and its name is not checked. An empty root or
    // a leading comment node is refused here.
    if (forcing.type() != pugi::node_element)
        return QStringLiteral("the file holds no forcing");
    // Works on a copy so that each early return leaves this object untouched. As the copy starts
    // with the present values, fields the file omits keep them.
    cLmForcing read = *this;
    if (const pugi::xml_attribute type = forcing.attribute("ForcingType")) {
        const std::optional<std::int32_t> value = XmlNumbers::Integer(QString::fromUtf8(type.value()));
        if (!value)
            return QStringLiteral("the forcing type \"%1\" is not a number").arg(QString::fromUtf8(type.value()));
        // Stored directly and not through setForcingType, so fields the kind does not use are kept
        // as the file gives them. Any number passes; PutInTab sends an unknown kind with direction
        // and counter alone.
        read.forcingType_ = *value;
    }
    for (pugi::xml_node node : forcing.children()) {
        if (node.type() == pugi::node_comment) {
            // With several comments directly under the forcing, the last one wins.
            read.comment_ = QString::fromUtf8(node.value());
        } else if (named(node, "Trigger")) {
            for (pugi::xml_node field : node.children()) {
                const QString text = textOf(field);
                if (named(field, "Direction")) {
                    // An empty Direction element reads as 0, whereas a missing one keeps the
                    // present direction. Other values are refused because the command has a single
                    // bit for it.
                    const std::optional<std::int32_t> dir = text.isEmpty() ? 0 : XmlNumbers::Integer(text);
                    if (!dir || (*dir != 0 && *dir != 1))
                        return QStringLiteral("the direction must be 0 or 1, not \"%1\"").arg(text);
                    read.dir_ = *dir;
                } else if ((named(field, "ProtocolDiscriminator") || named(field, "MessageType")) && !text.isEmpty()) {
                    // PutInTab keeps only the low eight bits, so without this check a value such
                    // as 0x1FF would go out as 0xFF.
                    if (!HexText::IsByte(text))
                        return QStringLiteral("the protocol discriminator and the message type must be 00 to FF, not \"%1\"").arg(text);
                    (named(field, "MessageType") ? read.mt_ : read.pd_) = HexText::LeadingNumber(text);
                } else if (named(field, "Data") || named(field, "Mask")) {
                    // Data and Mask occur under both groups; the parent element decides which pair
                    // is filled, here the trigger's.
                    if (!readOctets(field, named(field, "Data") ? read.triggerData_ : read.triggerMask_))
                        return QStringLiteral("the trigger data and mask must be pairs of hexadecimal digits, not \"%1\"").arg(textOf(field));
                }
            }
        } else if (named(node, "Parameters")) {
            for (pugi::xml_node field : node.children()) {
                const QString text = textOf(field);
                if ((named(field, "Counter") || named(field, "Channel")) && !text.isEmpty()) {
                    const std::optional<std::int32_t> value = XmlNumbers::Integer(text);
                    if (named(field, "Counter")) {
                        // The counter shares its byte with the direction: 128 would carry into the
                        // top bit and change the direction sent.
                        if (!value || *value < 0 || *value > 127)
                            return QStringLiteral("the counter must be 0 to 127, not \"%1\"").arg(text);
                        read.counter_ = static_cast<std::uint8_t>(*value);
                    } else {
                        // The lower limit is NotSet, so a forcing saved without a channel can be
                        // loaded again. The check also makes the narrowing to 16 bits lossless.
                        if (!value || *value < NotSet || *value > FACCH_H)
                            return QStringLiteral("the channel must be -1 to 3, not \"%1\"").arg(text);
                        read.channel_ = static_cast<std::int16_t>(*value);
                    }
                } else if (named(field, "Data") || named(field, "Mask")) {
                    // These fill the parameter fields. Their lengths are compared only after the
                    // loop, because the elements may come in any order.
                    if (!readOctets(field, named(field, "Data") ? read.data_ : read.mask_))
                        return QStringLiteral("the data and mask must be pairs of hexadecimal digits, not \"%1\"").arg(textOf(field));
                }
            }
        }
    }
    // The length bytes of the command count these fields: a file the editor would not have
    // let through is refused here, before it can shift the bytes of every later slot.
    if (const QString lengths = read.LengthError(); !lengths.isEmpty())
        return lengths;
    *this = std::move(read);
    // The empty text tells load that the forcing was taken over whole.
    return {};
}
