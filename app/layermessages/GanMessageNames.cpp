// Names of GAN messages: GA-RC, GA-CSR and GA-PSR by discriminator, or by the message type
// alone when the phone combines the three families.
#include "ByteNameTable.h"
#include "MdlLayerMessageSvc.h"

namespace MdlLayerMessageSvc {
namespace {

// Read by both GARCNames and the combined look-up, so an entry added here changes both.
constexpr NamedCode kGARC[] = {
    {1, "DISCOVERY REQUEST"}, {2, "DISCOVERY ACCEPT"}, {3, "DISCOVERY REJECT"}, {16, "REGISTER REQUEST"},
    {17, "REGISTER ACCEPT"}, {18, "REGISTER REDIRECT"}, {19, "REGISTER REJECT"}, {20, "DEREGISTER"},
    {21, "REGISTER UPDATE UPLINK"}, {22, "REGISTER UPDATE DOWNLINK"}, {23, "CELL BROADCAST INFO"},
    {116, "KEEP ALIVE"}, {120, "SYNCHRONIZATION INFORMATION"},
};

// No code is in both this table and kGARC. One added to both would read as GA-RC in the combined
// look-up, which searches kGARC first.
constexpr NamedCode kGACSR[] = {
    {32, "CIPHERING MODE COMMAND"}, {33, "CIPHERING MODE COMPLETE"}, {48, "ACTIVATE CHANNEL"},
    {49, "ACTIVATE CHANNEL ACK"}, {50, "ACTIVATE CHANNEL COMPLETE"}, {51, "ACTIVATE CHANNEL FAILURE"},
    {52, "CHANNEL MODE MODIFY"}, {53, "CHANNEL MODE MODIFY ACKNOWLEDGE"}, {64, "RELEASE"},
    {65, "RELEASE COMPLETE"}, {66, "CLEAR REQUEST"}, {80, "HANDOVER ACCESS"}, {81, "HANDOVER COMPLETE"},
    {82, "UPLINK QUALITY INDICATION"}, {83, "HANDOVER INFORMATION"}, {84, "HANDOVER COMMAND"},
    {85, "HANDOVER FAILURE"}, {96, "PAGING REQUEST"}, {97, "PAGING RESPONSE"}, {112, "UPLINK DIRECT TRANSFER"},
    {114, "DOWNLINK DIRECT TRANSFER"}, {115, "STATUS"}, {117, "CLASSMARK ENQUIRY"}, {118, "CLASSMARK CHANGE"},
    {121, "UTRAN CLASSMARK CHANGE"}, {128, "REQUEST"}, {129, "REQUEST ACCEPT"}, {130, "REQUEST REJECT"},
};

const ByteNameTable& GARCNames()
{
    static const ByteNameTable table(kGARC, WholeByte, "***", "***");
    return table;
}

const ByteNameTable& GACSRNames()
{
    static const ByteNameTable table(kGACSR, WholeByte, "***", "***");
    return table;
}

const ByteNameTable& GAPSRNames()
{
    // Codes 1, 2 and 3 also stand in kGARC, so the message type alone can't tell them apart. The
    // combined look-up therefore knows just 119 of this family.
    static const ByteNameTable table({
        {1, "Data"}, {2, "UNITDATA"}, {3, "PS - Page"}, {6, "UFC - REQ"}, {7, "DFC - REQ"},
        {8, "Activate - UTC - REQ"}, {9, "Activate - UTC - ACK"}, {10, "Deactivate - UTC - REQ"},
        {11, "Deactivate - UTC - ACK"}, {12, "STATUS"}, {119, "GPRS SUSPENSION REQUEST      H'77"},
    }, WholeByte, "***", "***");
    return table;
}

// Holds the prefixed tables, so that naming a message is a look-up and not a joining of texts.
struct GanNames {
    // Separate discriminators: the prefixes have no blank after the colon.
    ByteNameTable rc = GARCNames().Prefixed(QStringLiteral("GA-RC :"));
    ByteNameTable csr = GACSRNames().Prefixed(QStringLiteral("GA-CSR :"));
    ByteNameTable psr = GAPSRNames().Prefixed(QStringLiteral("GA-PSR :"));
    ByteNameTable combined = Combined();

    // By the message type alone; here the prefixes end with a blank.
    static ByteNameTable Combined()
    {
        // Tries GA-RC, then GA-CSR, then the single GA-PSR code: 17 gives "GA-RC : REGISTER
        // ACCEPT", 64 gives "GA-CSR : RELEASE" and 5 gives a bare "***" without a family.
        return ByteNameTable([](std::uint8_t mt) {
            if (const char* name = FindName(kGARC, mt))
                return QStringLiteral("GA-RC : ") + QLatin1String(name);
            if (const char* name = FindName(kGACSR, mt))
                return QStringLiteral("GA-CSR : ") + QLatin1String(name);
            // This text for 119 differs from the one in GAPSRNames, which ends with the
            // hexadecimal code. A change to one does not reach the other.
            return QString::fromLatin1(mt == 119 ? "GA-PSR : GPRS SUSPENSION REQUEST " : "***");
        });
    }
};

const GanNames& Gan()
{
    // Built once, on the first call, from the three tables, which are themselves built when first
    // asked for.
    static const GanNames names;
    return names;
}

} // namespace

// These three names carry no family prefix; the combined name below does, as it has to tell the
// family.
QString GARCMessageName(std::uint8_t mt) { return GARCNames()[mt]; }
QString GACSRMessageName(std::uint8_t mt) { return GACSRNames()[mt]; }
QString GAPSRMessageName(std::uint8_t mt) { return GAPSRNames()[mt]; }
QString GANCombinedMessageName(std::uint8_t mt) { return Gan().combined[mt]; }

// `combined` selects the scheme. `pd` is compared whole, so the caller must pass the discriminator
// without other bits of its octet.
QString GANMessageName(std::int32_t pd, std::uint8_t mt, bool combined)
{
    const GanNames& g = Gan();
    // In the combined scheme discriminator 1 covers all the families, and any other gives the
    // empty text.
    if (combined)
        return pd == 1 ? g.combined[mt] : QString();
    // An unknown discriminator gives the empty text, not "***".
    switch (pd) {
    case 0: return g.rc[mt];
    case 1: return g.csr[mt];
    case 2: return g.psr[mt];
    default: return {};
    }
}

} // namespace MdlLayerMessageSvc
