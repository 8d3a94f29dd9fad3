// The capability displays of the phone information dialog: the band, technology and software
// feature indicators and the capabilities tree of the 2G/2.5G and DVB-H applications.
#include "FrmMIS.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "ControlPictures.h"
#include "DefMessageType.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>

namespace {

const QColor kTypeText(0, 74, 115);

// Searches depth first, beginning with the item itself, and returns the first match or null.
QTreeWidgetItem* Find(QTreeWidgetItem* item, const QString& key)
{
    if (item->data(0, FrmMIS::KeyRole).toString() == key)
        return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* found = Find(item->child(i), key))
            return found;
    return nullptr;
}

void Bold(QTreeWidgetItem* item)
{
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
}

} // namespace

// The two composites at the end are drawn from pictures already in iml_, so they must be added
// after "CheckBoxEnabled", "CheckBlack" and "CheckGrayed". "Refresh" and "lt" are transparent 16
// by 16 pictures.
void FrmMIS::buildImages()
{
    ImageList boxes;
    ControlPictures::AddTickBoxPictures(boxes);
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    iml_.Add(QStringLiteral("Coche"), boxes.Picture(QStringLiteral("Coche")));
    iml_.Add(QStringLiteral("Refresh"), blank);
    iml_.Add(QStringLiteral("Coche2"), boxes.Picture(QStringLiteral("Coche")));
    iml_.Add(QStringLiteral("CheckBoxEnabled"), boxes.Picture(QStringLiteral("CaseBlanche")));
    iml_.Add(QStringLiteral("CheckBoxDisabled"), boxes.Picture(QStringLiteral("CaseDisabled")));
    iml_.Add(QStringLiteral("CheckGrayed"), boxes.Picture(QStringLiteral("CocheGrise")));
    iml_.Add(QStringLiteral("CheckBlack"), boxes.Picture(QStringLiteral("Coche")));
    iml_.Add(QStringLiteral("lt"), blank);
    iml_.Add(QStringLiteral("ChkEnFull"), iml_.Overlay(QStringLiteral("CheckBoxEnabled"), QStringLiteral("CheckBlack")));
    iml_.Add(QStringLiteral("ChkEn"), iml_.Overlay(QStringLiteral("CheckBoxEnabled"), QStringLiteral("CheckGrayed")));
}

// Switches a tick and its label by object name: "Techno" with index 1 addresses ImgTechno(1) and
// LblTechno(1). A name that is not found is skipped without notice.
void FrmMIS::setIndicator(const char* array, int index, bool on)
{
    const QString image = QStringLiteral("Img%1(%2)").arg(QLatin1String(array)).arg(index);
    const QString label = QStringLiteral("Lbl%1(%2)").arg(QLatin1String(array)).arg(index);
    if (auto* tick = findChild<QLabel*>(image))
        tick->setVisible(on);
    if (auto* text = findChild<QLabel*>(label))
        text->setEnabled(on);
}

QTreeWidgetItem* FrmMIS::node(const QString& key) const
{
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = Find(tree_->topLevelItem(i), key))
            return found;
    return nullptr;
}

// A null parent makes a top-level node. The item constructor attaches the node, so the tree owns
// it and clear() deletes it.
QTreeWidgetItem* FrmMIS::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const QString& image)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, text);
    item->setData(0, KeyRole, key);
    item->setData(0, ImageKeyRole, image);
    item->setIcon(0, QIcon(iml_.Picture(image)));
    return item;
}

// Clearing the tree also deletes the DVB-H branch, which is why refreshDVBH has to run again
// further down. Pointers to nodes do not survive this call.
void FrmMIS::refreshCapabilities(const ClsMobileCapabilities& c)
{
    tree_->clear();
    setIndicator("Techno", 0, c.GPRS());
    // EDGE is ticked only together with GPRS, the same dependency that capabilitiesChanged applies
    // to the class combos.
    setIndicator("Techno", 1, c.GPRS() && c.EDGE());
    setIndicator("Techno", 2, c.GAN());
    setIndicator("Techno", 3, c.DVBH());
    setIndicator("Techno", 4, c.WiFi());
    // Only the switching off happens here; the value for a DVB-H phone comes from refreshDVBH.
    if (!c.DVBH())
        setIndicator("DVBHFeature", 0, false);
    for (const int band : {0, 4, 1, 2, 3})
        setIndicator("Band", band, c.IsBandSupported(band));

    QTreeWidgetItem* root = addNode(nullptr, QStringLiteral("2G5"), DefMessageType::AIDName(2), QStringLiteral("ChkEn"));
    Bold(root);
    for (int t = 0; t <= 9; ++t) {
        const auto b = static_cast<std::uint32_t>(c.SupportedSubtype(t));
        const int n = DefMessageType::SubtypeCount2G5(t);
        // A mask with one bit for each of the n subtypes: n = 5 gives 0x1F. A shift by 32 would be
        // undefined, hence the separate case. With that mask, b = 0x1F gives the type a full tick,
        // while 0x17 lacks bit 3 and gives the grey one.
        const std::uint32_t all = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
        QTreeWidgetItem* type = addNode(root, QStringLiteral("2G5Type%1").arg(t), DefMessageType::TypeText2G5(t, true, true),
                                        b == all ? QStringLiteral("ChkEnFull") : QStringLiteral("ChkEn"));
        Bold(type);
        type->setForeground(0, kTypeText);
        for (int s = 0; s < n; ++s) {
            const bool on = (b >> s & 1u) != 0;
            // The type is a single digit, 0 to 9, so the joined numbers stay unambiguous:
            // "2G5subtype112" can only be type 1, subtype 12.
            QTreeWidgetItem* sub = addNode(type, QStringLiteral("2G5subtype%1%2").arg(t).arg(s),
                                           DefMessageType::MessageTypeText(t, s, true, true),
                                           on ? QStringLiteral("ChkEnFull") : QStringLiteral("CheckBoxDisabled"));
            if (!on)
                sub->setForeground(0, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        }
    }
    root->setExpanded(true);

    if (c.DVBH()) {
        // The DVB-H service is looked up when first needed and connected once. oDVBHIS_ is a
        // QPointer that turns null when the service is destroyed, so a later refresh looks for it
        // again and makes a new connection.
        if (!oDVBHIS_) {
            ClsMobile* phone = host().Connector().ConnectedZelo();
            if (cAIdDVBH* dvbh = phone ? phone->AIdDVBH() : nullptr; dvbh && dvbh->InfosAndSettings()) {
                oDVBHIS_ = dvbh->InfosAndSettings();
                connect(oDVBHIS_, &cDVBHIS::CapabilitiesChange, this, [this] { refreshDVBH(); });
            }
        }
        refreshDVBH();
    }
    for (int bit = 0; bit <= 4; ++bit)
        setIndicator("SoftwareFeature", bit, c.SoftwareFeature(bit));
}

void FrmMIS::refreshDVBH()
{
    // Deleting the root removes the old branch from the tree, so a change signal does not add a
    // second one. After a full refresh the node is already gone, and deleting null does nothing.
    delete node(QStringLiteral("DVB-H"));
    if (!oDVBHIS_)
        return;
    QTreeWidgetItem* root = addNode(nullptr, QStringLiteral("DVB-H"), DefMessageType::AIDName(3), QStringLiteral("Coche"));
    Bold(root);
    for (int t = 0; t <= 9; ++t) {
        // Any set bit lists the type, bit 31 included; that bit itself names no subtype.
        const std::int32_t b = oDVBHIS_->SupportedSubtype(t);
        if (b == 0)
            continue;
        QTreeWidgetItem* type = addNode(root, QStringLiteral("DVB-HType%1").arg(t), DefMessageType::TypeTextDVBH(t, true, true),
                                        QStringLiteral("Coche"));
        Bold(type);
        type->setForeground(0, kTypeText);
        // With b = 5, bits 0 and 2 are set, so subtypes 0 and 2 are listed. Unlike in the 2G/2.5G
        // tree, unsupported subtypes get no greyed node.
        for (int s = 0; s <= 30; ++s)
            if ((b >> s & 1) != 0)
                addNode(type, QStringLiteral("DVB-Hsubtype%1%2").arg(t).arg(s), DefMessageType::SubtypeTextDVBH(t, s, true, true),
                        QStringLiteral("Coche"));
    }
    root->setExpanded(true);
    setIndicator("DVBHFeature", 0, oDVBHIS_->SoftwareFeature(0));
}
