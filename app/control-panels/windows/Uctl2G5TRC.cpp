/*
 * Turns the connected phone's trace capabilities into a tree of tick boxes and the ticks back into
 * one activation bitmap per trace type. Each node carries its own state in item data, while the
 * type or subtype number behind its key sits in a separate hash that is filled and emptied with
 * the tree. Clicks travel down to the children and then up to the root without touching the phone.
 * Reports from the phone arrive by signal and rewrite the nodes of the type they name. Building
 * the 2G5 tree clears everything, so the DVB-H branch has to be added after it.
 */
#include "Uctl2G5TRC.h"

#include "AppError.h"
#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "ControlPictures.h"
#include "DefMessageType.h"
#include "DialogService.h"
#include "FctStdFiles.h"
#include "FrmTraceConfigSave.h"
#include "PanelButton.h"
#include "Twips.h"
#include "UctlGridCombo.h"
#include "UserParamAccess.h"
#include "WindowFactories.h"
#include "c2G5IS.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cDVBHTRC.h"

#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <array>

namespace {

// Everything a node knows beyond its text sits in column 0 under these roles, so deleting the item
// drops its state. They start at Qt::UserRole because Qt keeps the lower values for itself.
enum Role : int {
    KeyRole = Qt::UserRole,
    TagRole,
    TickRole,
    ImageRole,
    OverlayRole,
};

const QString kRoot = QStringLiteral("Traces");
const QString k2G5 = QStringLiteral("2G5");
const QString kDVBH = QStringLiteral("DVB-H");
// These five strings are stored in nodes and also handed to iml_ as picture names, so a changed
// spelling has to match the image list as well.
const QString kWhite = QStringLiteral("CaseBlanche");
const QString kGreen = QStringLiteral("CaseVerte");
const QString kGrey = QStringLiteral("CaseGrise");
const QString kTick = QStringLiteral("Coche");
const QString kGreyTick = QStringLiteral("CocheGrise");

// The 2G5 types looked up in the capabilities, in the order their nodes appear. A type absent from
// this array gets no node, even when the phone declares it.
constexpr std::array<std::int32_t, 5> kTraceTypes{0, 1, 2, 7, 9};
constexpr std::int32_t kDVBHType = 7;
// Bits 30 and 31 of a bitmap never get a node.
constexpr std::int32_t kLastSubtype = 29;
const QColor kTypeColour(0, 74, 115);
// The tree's and the list's margin from the panel's sides, in twips.
constexpr int kMarginTwips = 60;

// For example "2G5" and 7 give "2G5Type7". SendTraceConfiguration recognises 2G5 type nodes by
// this prefix, and applyReport finds its node by the whole key.
QString typeKey(const QString& application, std::int32_t type)
{
    return application + QStringLiteral("Type") + QString::number(type);
}

// Type and subtype are joined without a separator: type 1, subtype 12 gives "2G5subtype112". Keys
// stay distinct only while types have one digit, since type 11, subtype 2 would give the same
// text.
QString subtypeKey(const QString& application, std::int32_t type, std::int32_t subtype)
{
    return application + QStringLiteral("subtype") + QString::number(type) + QString::number(subtype);
}

bool bitSet(std::int32_t bitmap, std::int32_t bit)
{
    // The cast makes the shift fill with zeros when the bitmap is negative. The shift binds
    // tighter than the mask, so a bitmap of 5 answers true for bits 0 and 2. The bit must lie in 0
    // to 31.
    return (static_cast<std::uint32_t>(bitmap) >> bit & 1u) != 0;
}

QList<QTreeWidgetItem*> childNodes(const QTreeWidgetItem* node)
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < node->childCount(); ++i)
        out.push_back(node->child(i));
    return out;
}

} // namespace

// Takes over the settings object but keeps only a reference to the host, which must outlive the
// panel. No phone is followed yet; that starts when one of the two trees is built.
Uctl2G5TRC::Uctl2G5TRC(WindowHost& host, std::unique_ptr<UserParamAccess> settings, QWidget* parent)
    : QWidget(parent), host_(host), settings_(std::move(settings))
{
    setObjectName(WindowFactories::TracePanel);
    ControlPictures::AddToolboxPictures(iml_);
    iml_.setBackColor(Qt::white);

    // Positions in twips under the panel's header (285 twips high, drawn by the main window).
    send_ = PanelButton(this, QStringLiteral("SNBTrcSend"), QStringLiteral("Send"), PanelPicture::Send);
    Twips::setGeometry(send_, 60, 30, 840, 330);
    connect(send_, &QToolButton::clicked, this, &Uctl2G5TRC::SNBTrcSend_Click);
    save_ = PanelButton(this, QStringLiteral("SNBSaveTraceConfig"), QStringLiteral("Save"), PanelPicture::Save);
    Twips::setGeometry(save_, 945, 30, 840, 330);
    connect(save_, &QToolButton::clicked, this, &Uctl2G5TRC::SNBSaveTraceConfig_Click);

    combo_ = new UctlGridCombo(this);
    combo_->setObjectName(QStringLiteral("UctlCbTraceConfig"));
    combo_->setLocked(true);
    combo_->setText(QString());
    combo_->setDefaultIndex(-1);
    combo_->setAlwaysOn(true);
    Twips::setGeometry(combo_, 60, 390, 1245, UctlGridCombo::ControlHeight);
    connect(combo_, &UctlGridCombo::Click, this, &Uctl2G5TRC::UctlCbTraceConfig_Click);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tvwTraceConfig"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(true);
    tree_->setIconSize(QSize(16, 16));
    // Whole names: the column spans the widest node, and the panel asks for the width the
    // column needs whenever the nodes shown change.
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);
    Twips::setGeometry(tree_, 60, 660, 1305, 1305);
    // The ticks are drawn into the icons and are not Qt check states, so this connection is what
    // toggles them. Changes made by code do not emit itemClicked and therefore cannot loop back
    // here.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { tvwTraceConfig_NodeClick(node); });
    // updateGeometry makes the surrounding layout ask for minimumSizeHint again. Clearing the tree
    // resets the model instead of removing rows one by one, hence modelReset beside the two row
    // signals.
    QAbstractItemModel* nodes = tree_->model();
    connect(nodes, &QAbstractItemModel::rowsInserted, this, &QWidget::updateGeometry);
    connect(nodes, &QAbstractItemModel::rowsRemoved, this, &QWidget::updateGeometry);
    connect(nodes, &QAbstractItemModel::modelReset, this, &QWidget::updateGeometry);
    connect(tree_, &QTreeWidget::itemExpanded, this, &QWidget::updateGeometry);
    connect(tree_, &QTreeWidget::itemCollapsed, this, &QWidget::updateGeometry);
}

QSize Uctl2G5TRC::minimumSizeHint() const
{
    // The column's width as the tree sizes it to its contents (its shown nodes with their
    // indents), asked through the view's public interface. The vertical scroll bar's room is
    // kept whether it shows or not, so that the width does not change with the panel's height.
    const auto* view = static_cast<const QAbstractItemView*>(tree_);
    const int tree = view->sizeHintForColumn(0) + 2 * tree_->frameWidth()
        + tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_);
    // The two margins are the ones resizeEvent takes off again, so at this width the tree gets the
    // pixels computed above. A height of 0 asks for no minimum.
    return {Twips::toPixelsX(2 * kMarginTwips) + tree, 0};
}

// QObject would drop these links by itself, but only after this class's members are destroyed;
// cutting them here keeps a late signal from reaching a half-destroyed panel. An empty dvbhLink_
// is accepted, disconnect then just returns false.
Uctl2G5TRC::~Uctl2G5TRC()
{
    for (const QMetaObject::Connection& link : phoneLinks_)
        disconnect(link);
    disconnect(dvbhLink_);
}

void Uctl2G5TRC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tree and the list span the panel less a margin of the tree's left each side; the
    // tree takes the height down to that margin above the bottom.
    const int left = kMarginTwips;
    const int width = Twips::width(this) - 2 * left;
    // Has to equal the top given to tree_ in the constructor. A panel 3000 twips high leaves the
    // tree 3000 - 660 - 60 = 2280. When the result is not positive, the tree keeps its former
    // size.
    const int treeTop = 660;
    if (width > 0) {
        Twips::setWidth(tree_, width);
        Twips::setWidth(combo_, width);
    }
    const int height = Twips::height(this) - treeTop - left;
    if (height > 0)
        Twips::setHeight(tree_, height);
}

// ---- the connected phone

ClsMobile* Uctl2G5TRC::phone() const
{
    return host_.Connector().ConnectedZelo();
}

// Can be called at every build: for the phone already followed it returns at once, so no signal
// gets connected twice and no report is handled twice.
void Uctl2G5TRC::bindPhone()
{
    ClsMobile* mobile = phone();
    // boundPhone_ is a QPointer and turns null when its phone is destroyed, so a new phone created
    // at the same address is not mistaken for the old one.
    if (mobile == boundPhone_ && !phoneLinks_.empty())
        return;
    for (const QMetaObject::Connection& link : phoneLinks_)
        disconnect(link);
    phoneLinks_.clear();
    // The DVB-H link belongs to the former phone too. An empty dvbhLink_ is what lets
    // bindDVBHTrace connect to the next one.
    disconnect(dvbhLink_);
    dvbhLink_ = {};
    boundPhone_ = mobile;
    if (!mobile)
        return;
    phoneLinks_.push_back(connect(mobile->AId2G5()->Trace(), &c2G5TRC::ConfigChange, this, &Uctl2G5TRC::oTrace2G5_ConfigChange));
    phoneLinks_.push_back(connect(mobile, &ClsMobile::TraceConfigSaved, this, &Uctl2G5TRC::ObjMobile_TraceConfigSaved));
}

void Uctl2G5TRC::bindDVBHTrace()
{
    // Brings boundPhone_ up to date first; if the phone changed, this also empties dvbhLink_, so
    // the test below does not keep a link to the old phone.
    bindPhone();
    if (!boundPhone_ || dvbhLink_)
        return;
    dvbhLink_ = connect(boundPhone_->AIdDVBH()->Trace(), &cDVBHTRC::ConfigChange, this, &Uctl2G5TRC::oTraceDVBH_ConfigChange);
}

// ---- the tree

QTreeWidgetItem* Uctl2G5TRC::Node(const QString& key) const
{
    // Walks the whole tree at each call, parents before children, and returns the first match. The
    // pointer is good only until the node is deleted or the tree cleared.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (NodeKey(*it) == key)
            return *it;
    return nullptr;
}

QString Uctl2G5TRC::NodeKey(const QTreeWidgetItem* node) { return node->data(0, KeyRole).toString(); }
QString Uctl2G5TRC::NodeTag(const QTreeWidgetItem* node) { return node->data(0, TagRole).toString(); }
bool Uctl2G5TRC::NodeTicked(const QTreeWidgetItem* node) { return node->data(0, TickRole).toBool(); }
QString Uctl2G5TRC::NodeImage(const QTreeWidgetItem* node) { return node->data(0, ImageRole).toString(); }
QString Uctl2G5TRC::NodeOverlay(const QTreeWidgetItem* node) { return node->data(0, OverlayRole).toString(); }

QTreeWidgetItem* Uctl2G5TRC::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    node->setText(0, text);
    node->setData(0, KeyRole, key);
    node->setData(0, TagRole, kWhite);
    node->setData(0, TickRole, false);
    // Comes last because showPicture reads the tag, and for a ticked node the key, from the data
    // set above.
    showPicture(node, QString());
    return node;
}

QTreeWidgetItem* Uctl2G5TRC::addTypeNode(QTreeWidgetItem* parent, const QString& key, const QString& text, std::int32_t type)
{
    QTreeWidgetItem* node = addNode(parent, key, text);
    QFont font = node->font(0);
    font.setBold(true);
    node->setFont(0, font);
    node->setForeground(0, kTypeColour);
    node->setExpanded(true);
    enterCode(key, type);
    return node;
}

void Uctl2G5TRC::enterCode(const QString& key, std::int32_t value)
{
    // The first number entered for a key stays. Rebuilding the DVB-H branch enters the same keys
    // again with the same numbers, since each key is made from its number.
    if (!traceNodeCodes_.contains(key))
        traceNodeCodes_.insert(key, value);
}

// The root, bold and expanded; made when missing.
static QTreeWidgetItem* boldNode(QTreeWidgetItem* node)
{
    QFont font = node->font(0);
    font.setBold(true);
    node->setFont(0, font);
    node->setExpanded(true);
    return node;
}

// Records the picture as well as drawing it. Without a tick ImageRole equals the tag; with one it
// holds the node's own key, for example "2G5Type1". UpdateParentNodeImage relies on that
// difference to see whether a child carries a black or grey tick.
void Uctl2G5TRC::showPicture(QTreeWidgetItem* node, const QString& overlay)
{
    const QString tag = NodeTag(node);
    node->setData(0, OverlayRole, overlay);
    node->setData(0, ImageRole, overlay.isEmpty() ? tag : NodeKey(node));
    node->setIcon(0, QIcon(overlay.isEmpty() ? iml_.Picture(tag) : iml_.Overlay(tag, overlay)));
}

// Nodes, codes and the built flag go together, because the DVB-H build trusts the flag to tell
// whether a root exists. The phone stays connected to the panel; applyReport ignores its reports
// while the tree is empty.
void Uctl2G5TRC::ClearTraceConfigTree()
{
    tree_->clear();
    traceNodeCodes_.clear();
    traceTreeBuilt_ = false;
}

void Uctl2G5TRC::BuildTraceConfigTree()
{
    ClearTraceConfigTree();
    bindPhone();
    QTreeWidgetItem* root = boldNode(addNode(nullptr, kRoot, QStringLiteral("All Traces")));
    // With no phone connected, the code below reads these default-constructed capabilities in
    // place of a null pointer.
    ClsMobileCapabilities none;
    ClsMobile* mobile = phone();
    const ClsMobileCapabilities& caps = mobile ? mobile->AId2G5()->InfosAndSettings()->Capabilities() : none;
    QTreeWidgetItem* parent = root;
    // The extra "2G5" level exists only beside DVB-H; otherwise the types hang directly under the
    // root. SendTraceConfiguration looks for them by the same capability, so both places must
    // change together.
    if (caps.DVBH())
        parent = boldNode(addNode(root, k2G5, k2G5));
    for (const std::int32_t type : kTraceTypes) {
        const std::int32_t bitmap = caps.SupportedSubtype(type);
        // A type with no supported subtype gets no node, and therefore is never passed to Activate
        // from this tree.
        if (bitmap == 0)
            continue;
        QTreeWidgetItem* typeNode =
            addTypeNode(parent, typeKey(k2G5, type), DefMessageType::TypeText2G5(type, true, true), type);
        for (std::int32_t s = 0; s <= kLastSubtype; ++s) {
            if (!bitSet(bitmap, s))
                continue;
            const QString key = subtypeKey(k2G5, type, s);
            addNode(typeNode, key, DefMessageType::MessageTypeText(type, s, true, true));
            enterCode(key, s);
        }
    }
    // The list has to be filled before the default is loaded, since LoadDefaultTraceConfig looks
    // the name up in the list and marks its entry.
    FillTraceConfigList();
    traceTreeBuilt_ = true;
    LoadDefaultTraceConfig();
}

void Uctl2G5TRC::BuildDVBHTraceTree()
{
    QTreeWidgetItem* root = Node(kRoot);
    // Covers a DVB-H build that comes before or without the 2G5 one. Setting the flag at the end
    // lets a later call reuse this root.
    if (!traceTreeBuilt_ || !root)
        root = boldNode(addNode(nullptr, kRoot, QStringLiteral("All Traces")));
    // Deleting an item also removes it from its parent and deletes its children, so a rebuild
    // leaves no second branch. On the first build Node returns null and the delete does nothing.
    delete Node(kDVBH);
    QTreeWidgetItem* dvbh = boldNode(addNode(root, kDVBH, kDVBH));
    ClsMobile* mobile = phone();
    const std::int32_t bitmap = mobile ? mobile->AIdDVBH()->InfosAndSettings()->SupportedSubtype(kDVBHType) : 0;
    if (bitmap != 0) {
        QTreeWidgetItem* typeNode = addTypeNode(dvbh, typeKey(kDVBH, kDVBHType),
                                                DefMessageType::TypeTextDVBH(kDVBHType, true, true), kDVBHType);
        for (std::int32_t s = 0; s <= kLastSubtype; ++s) {
            if (!bitSet(bitmap, s))
                continue;
            const QString key = subtypeKey(kDVBH, kDVBHType, s);
            addNode(typeNode, key, DefMessageType::SubtypeTextDVBH(kDVBHType, s, true, true));
            enterCode(key, s);
        }
    }
    bindDVBHTrace();
    if (QTreeWidgetItem* g = Node(k2G5))
        g->setExpanded(false);
    dvbh->setExpanded(false);
    traceTreeBuilt_ = true;
}

// ---- the ticks

void Uctl2G5TRC::tvwTraceConfig_NodeClick(QTreeWidgetItem* Node)
{
    if (!Node)
        return;
    // A half-ticked node holds false here, so clicking it ticks everything: with one of three
    // subtypes ticked, a click on the type ticks all three, and the next click clears them. The
    // tick must change before the picture and the parents are worked out from it.
    Node->setData(0, TickRole, !NodeTicked(Node));
    if (Node->childCount() > 0)
        PropagateNodeCheck(Node);
    else
        SetNodeImage(Node);
    UpdateParentNodeImage(Node);
}

void Uctl2G5TRC::PropagateNodeCheck(QTreeWidgetItem* node)
{
    SetNodeImage(node);
    const bool ticked = NodeTicked(node);
    // A child that already agrees is skipped with its whole subtree. This rests on a higher node's
    // tick meaning that all its children are ticked, which UpdateParentNodeImage maintains.
    for (QTreeWidgetItem* child : childNodes(node)) {
        if (NodeTicked(child) == ticked)
            continue;
        child->setData(0, TickRole, ticked);
        PropagateNodeCheck(child);
    }
}

// Draws the black tick or none. The grey tick depends on the children and is given only by
// UpdateParentNodeImage.
void Uctl2G5TRC::SetNodeImage(QTreeWidgetItem* node)
{
    showPicture(node, NodeTicked(node) ? kTick : QString());
}

// Recomputes the parent from its direct children alone, then climbs until there is no parent.
// Grandchildren count through the marks of their own parent, so the level below must be settled
// first.
void Uctl2G5TRC::UpdateParentNodeImage(QTreeWidgetItem* node)
{
    QTreeWidgetItem* parent = node->parent();
    if (!parent)
        return;
    const QList<QTreeWidgetItem*> kids = childNodes(parent);
    // At least 1, because the node passed in is itself one of the children; "all ticked" can
    // therefore not come true for an empty parent.
    const int n = static_cast<int>(kids.size());
    int nonWhite = 0;
    int marked = 0;
    int ticked = 0;
    for (const QTreeWidgetItem* child : kids) {
        nonWhite += NodeTag(child) != kWhite;
        // Counts grey ticks too. A half-ticked type has a false tick but still differs from its
        // tag, and so gives the root its grey tick.
        marked += NodeImage(child) != NodeTag(child);
        ticked += NodeTicked(child);
    }
    // With three children, two green and ticked and one white and unticked, nonWhite and ticked
    // are both 2: the parent gets the grey box, a false tick and the grey tick. The tag is set
    // before showPicture, which draws the box from it.
    if (nonWhite == 0)
        parent->setData(0, TagRole, kWhite);
    else if (nonWhite == n && ticked == n)
        parent->setData(0, TagRole, kGreen);
    else
        parent->setData(0, TagRole, kGrey);
    parent->setData(0, TickRole, ticked == n);
    if (ticked == n)
        showPicture(parent, kTick);
    else if (ticked > 0 || marked > 0)
        showPicture(parent, kGreyTick);
    else
        showPicture(parent, QString());
    UpdateParentNodeImage(parent);
}

// ---- sending

std::int32_t Uctl2G5TRC::tickedBitmap(const QTreeWidgetItem* typeNode) const
{
    // Unsigned while the bits are gathered. Ticks on subtypes 0 and 3 give 1 + 8 = 9; a key
    // without a code yields -1 and is left out.
    std::uint32_t bitmap = 0;
    for (const QTreeWidgetItem* child : childNodes(typeNode)) {
        const std::int32_t s = TraceNodeCode(NodeKey(child));
        if (NodeTicked(child) && s >= 0 && s <= kLastSubtype)
            bitmap |= 1u << s;
    }
    return static_cast<std::int32_t>(bitmap);
}

void Uctl2G5TRC::SendTraceConfiguration()
{
    ClsMobile* mobile = phone();
    if (mobile) {
        const ClsMobileCapabilities& caps = mobile->AId2G5()->InfosAndSettings()->Capabilities();
        const bool authorized = caps.Trace2G5Authorized();
        // The node under which BuildTraceConfigTree put the types. It is null when the tree is
        // empty, and then no 2G5 type is passed on.
        QTreeWidgetItem* parent = Node(caps.DVBH() && authorized ? k2G5 : kRoot);
        if (authorized && parent) {
            for (const QTreeWidgetItem* typeNode : childNodes(parent)) {
                // Only the application's type nodes: the root also holds the DVB-H branch.
                if (!NodeKey(typeNode).startsWith(k2G5 + QStringLiteral("Type")))
                    continue;
                // An empty bitmap is passed on as well; that is how clearing every tick of a type
                // reaches the trace service.
                mobile->AId2G5()->Trace()->Activate(TraceNodeCode(NodeKey(typeNode)), tickedBitmap(typeNode));
            }
        }
        QTreeWidgetItem* dvbh = Node(kDVBH);
        // DVB-H sending does not depend on the 2G5 authorization tested above.
        if (caps.DVBH() && dvbh) {
            for (const QTreeWidgetItem* typeNode : childNodes(dvbh))
                mobile->AIdDVBH()->Trace()->Activate(TraceNodeCode(NodeKey(typeNode)), tickedBitmap(typeNode));
        }
    }
    // Reached with or without a phone. Ticks sent by hand need not match any saved configuration,
    // so no list entry is given as the one in force.
    combo_->setCurrentValue(-1);
}

void Uctl2G5TRC::SNBTrcSend_Click()
{
    SendTraceConfiguration();
}

// ---- the phone's configuration

void Uctl2G5TRC::applyReport(const QString& typeKeyText, std::int32_t bitmap)
{
    // A report is dropped unless the connector's state is 1 and the tree has a root.
    if (host_.Connector().State() != 1 || tree_->topLevelItemCount() == 0)
        return;
    // Hidden while the ticks of the type are rewritten: drawn once per report.
    const bool shown = !tree_->isHidden();
    // The former state is read first, so a tree that was explicitly hidden stays hidden
    // afterwards.
    tree_->hide();
    if (QTreeWidgetItem* typeNode = Node(typeKeyText)) {
        for (QTreeWidgetItem* child : childNodes(typeNode)) {
            const std::int32_t s = TraceNodeCode(NodeKey(child));
            // A bitmap of 5 turns subtypes 0 and 2 green and ticked, and the type's other nodes
            // white and unticked. Set bits that have no node are ignored.
            const bool active = s >= 0 && s <= kLastSubtype && bitSet(bitmap, s);
            child->setData(0, TagRole, active ? kGreen : kWhite);
            child->setData(0, TickRole, active);
            SetNodeImage(child);
            // Earlier rounds still count siblings not yet rewritten; the last round sees them all
            // and settles the type node and those above it.
            UpdateParentNodeImage(child);
        }
    }
    if (shown)
        tree_->show();
}

void Uctl2G5TRC::oTrace2G5_ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap)
{
    applyReport(typeKey(k2G5, TraceType), ConfigurationBitmap);
}

// Type 7 exists for both applications; the prefix keeps "DVB-HType7" apart from "2G5Type7".
void Uctl2G5TRC::oTraceDVBH_ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap)
{
    applyReport(typeKey(kDVBH, TraceType), ConfigurationBitmap);
}

// ---- saved configurations

void Uctl2G5TRC::FillTraceConfigList()
{
    // Emptied before the folder is looked up, so a missing folder or a failed listing leaves an
    // empty list instead of outdated names.
    combo_->CLear();
    listedFiles_.clear();
    QString folder;
    if (settings_->BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) != 0) {
        settings_->SignalUserPathErreur();
        return;
    }
    const std::optional<QList<FctStd::ListedFile>> files = FctStd::ListFiles(folder, QStringLiteral(".xml"));
    if (!files)
        return;
    for (const FctStd::ListedFile& file : *files) {
        // The first file of a name wins. One entry per name keeps the path behind a chosen text
        // unambiguous.
        if (listedFiles_.contains(file.Name))
            continue;
        listedFiles_.insert(file.Name, file.Path);
        combo_->addItem(file.Name, -1, file.Name);
    }
}

// Prefers the path recorded when the list was filled. An unlisted name, such as a default from the
// settings, becomes a path only if it passes as a file name; otherwise the empty result makes
// loadConfiguration return false.
QString Uctl2G5TRC::listedPath(const QString& folder, const QString& name) const
{
    const auto it = listedFiles_.constFind(name);
    if (it != listedFiles_.constEnd())
        return *it;
    if (!FctStd::IsSafeFileName(name))
        return {};
    return QDir(folder).filePath(name + QStringLiteral(".xml"));
}

bool Uctl2G5TRC::loadConfiguration(const QString& path)
{
    ClsMobile* mobile = phone();
    if (!mobile || path.isEmpty())
        return false;
    // The error ends here, as a message and a false result, because an exception must not travel
    // back through Qt's event handling.
    try {
        return mobile->LoadTraceConfig(path);
    } catch (const AppError& error) {
        // A value that is not a number: the file is refused whole.
        MsgBox(QStringLiteral("You have error ") + error.description(), MsgBoxStyle::OkOnly, {}, this);
        return false;
    }
}

void Uctl2G5TRC::UctlCbTraceConfig_Click()
{
    QString folder;
    if (settings_->BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) != 0) {
        settings_->SignalUserPathErreur();
        return;
    }
    // Both indexes are read before the load, which may open a message box and let other events run
    // meanwhile.
    const std::int32_t inForce = combo_->MarkedIndex();
    const std::int32_t chosen = combo_->ListIndex();
    // Only a configuration the phone was sent is marked in force; a refused file leaves the
    // one in force marked.
    if (loadConfiguration(listedPath(folder, combo_->Text())))
        combo_->setCurrentValue(chosen);
    else
        combo_->setCurrentValue(inForce);
}

void Uctl2G5TRC::LoadDefaultTraceConfig()
{
    // Name and folder are read through one reference, so both come from the same load of the
    // settings. A missing folder is passed over silently here, unlike in the click handlers.
    const cOptionsMAnager& options = settings_->Options();
    const QString name = options.DefaultTraceConfig();
    QString folder;
    if (name.isEmpty() || options.BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) != 0)
        return;
    if (loadConfiguration(listedPath(folder, name)))
        combo_->setCurrentValue(combo_->GetIndex(name));
}

void Uctl2G5TRC::SNBSaveTraceConfig_Click()
{
    QString folder;
    if (settings_->BuildUserParamPath(cOptionsMAnager::TraceConfig, folder) != 0) {
        settings_->SignalUserPathErreur();
        return;
    }
    if (saveDialog_) {
        saveDialog_->raise();
        return;
    }
    // Nothing is awaited here: the saved name comes back through ObjMobile_TraceConfigSaved. The
    // dialog deletes itself on closing, which nulls the QPointer and lets the next click open a
    // new one.
    saveDialog_ = new FrmTraceConfigSave(host_.Connector(), *settings_, host_.HostWindow());
    saveDialog_->setAttribute(Qt::WA_DeleteOnClose);
    saveDialog_->show();
}

void Uctl2G5TRC::ObjMobile_TraceConfigSaved(const QString& ConfigName)
{
    // Saving over a listed configuration finds its entry and only marks it. A new name goes into
    // both listedFiles_ and combo_, and its index is then asked for, not assumed.
    std::int32_t index = combo_->GetIndex(ConfigName);
    if (index == -1) {
        QString folder;
        settings_->BuildUserParamPath(cOptionsMAnager::TraceConfig, folder);
        listedFiles_.insert(ConfigName, QDir(folder).filePath(ConfigName + QStringLiteral(".xml")));
        combo_->addItem(ConfigName, -1, ConfigName);
        index = combo_->GetIndex(ConfigName);
    }
    if (index >= 0)
        combo_->setCurrentValue(index);
}
