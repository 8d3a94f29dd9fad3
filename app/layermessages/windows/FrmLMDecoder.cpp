/*
 * Decodes a message given as hex text and shows the result as a tree whose nodes point back to the
 * bytes. ShowDecodedLayerMessage and the Decode button both end in Decode, which adjusts the
 * bytes, calls the library and hands its output to FillTree. FillTree stores offset and length as
 * child nodes, and a click on a field reads them back to highlight digits in the hex box. nodes_
 * and decodedSkip_ describe the tree on display, so they must change together with it. A failed
 * decode leaves the previous tree in place.
 */
#include "FrmLMDecoder.h"

#include "CommonTexts.h"
#include "DialogService.h"
#include "HexValueBox.h"
#include "LayerMessageDecoder.h"
#include "OleColor.h"
#include "Twips.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>

using namespace MdlLayerMessageSvc;

namespace {

constexpr int kMargin = 60;   // the tree's left margin, in twips
// The tree and the hex box follow the window's width above this width, in twips.
constexpr int kFollowingWidth = 5400;

// The library's failure codes and their texts.
struct FailureText {
    std::int32_t code;
    const char* text;
};
constexpr FailureText kFailures[] = {
    {-1000, "The message type is not available."},
    {-1001, "The message type is unknown."},
    {-1002, "The canal type is unknown."},
    {-1003, "The message direction is unknown."},
};

// The category each option stands for, in option order.
constexpr std::int32_t kOptionCategory[] = {FrmLMDecoder::Layer3, FrmLMDecoder::RlcMac, FrmLMDecoder::Ratscch,
                                            FrmLMDecoder::Gan};

// GAN resource-control message types whose discriminator the decoder wants as 0.
bool isResourceControlType(std::uint8_t type)
{
    // Both ends of the range count: 0x17 (23) is accepted and 0x18 is not.
    return (type >= 1 && type <= 23) || type == 0x74 || type == 0x78;
}

QPixmap picture(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which).pixmap(16, 16);
}

// The small square marks of the offset and length nodes.
QPixmap mark(const QColor& colour, const QString& letter)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content, so it is cleared first; otherwise the corners outside
    // the rounded square would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(1, 1, 14, 14, 3, 3);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letter);
    return pixmap;
}

// The number after the "=" of an offset or length caption.
std::int32_t captionNumber(const QString& caption)
{
    // For "Offset=12" the sign is at index 6, so the text from index 7 gives 12. Without a sign
    // indexOf returns -1 and the whole caption is converted, which gives 0 unless it is a number.
    return caption.mid(caption.indexOf(QLatin1Char('=')) + 1).toInt();
}

} // namespace

FrmLMDecoder::FrmLMDecoder(QWidget* parent, hclock::Clock& clock) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmLMDecoder"));
    setWindowTitle(QStringLiteral("LM - Decoder"));
    // Form_Resize uses the tree and the hex box, which do not exist yet. Qt delivers the resize
    // event of a hidden widget only when it is shown, so the call is fine this early.
    resize(Twips::toPixelsX(6150), Twips::toPixelsY(6030));

    // FillTree, AddNode and the expand handlers ask for these pictures by key, so a key changed
    // here has to change there too.
    imlDecoder_.Add(QStringLiteral("Length"), mark(QColor(0, 128, 0), QStringLiteral("L")));
    imlDecoder_.Add(QStringLiteral("Book"), picture(QStyle::SP_FileIcon));
    imlDecoder_.Add(QStringLiteral("Offset"), mark(QColor(0, 0, 160), QStringLiteral("O")));
    imlDecoder_.Add(QStringLiteral("FolderOpen"), picture(QStyle::SP_DirOpenIcon));
    imlDecoder_.Add(QStringLiteral("FolderClose"), picture(QStyle::SP_DirClosedIcon));
    imlDecoder_.Add(QStringLiteral("lt"), picture(QStyle::SP_ArrowRight));

    txtType_ = new QLineEdit(this);
    txtType_->setObjectName(QStringLiteral("TxtType"));
    txtType_->setReadOnly(true);
    QPalette palette = txtType_->palette();
    palette.setColor(QPalette::Base, OleColor::toQColor(SysColor::Light3D));
    txtType_->setPalette(palette);
    Twips::setGeometry(txtType_, 60, 60, 4725, 285);

    const auto frame = [this](const char* name, const char* caption, int left, int width) {
        auto* box = new QGroupBox(QString::fromLatin1(caption), this);
        box->setObjectName(QString::fromLatin1(name));
        Twips::setGeometry(box, left, 390, width, 1380);
        return box;
    };
    fraMessageType_ = frame("FraMessageType", "Message type", 60, 1785);
    fraMessageDir_ = frame("FraMessageDir", "Message dir", 1920, 1665);

    const char* typeCaptions[] = {"Layer 3", "RLC/MAC", "RATSCCH", "GAN"};
    for (int i = 0; i < 4; ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(typeCaptions[i]), fraMessageType_);
        // The options of a group share one object name; the Index property tells them apart.
        option->setObjectName(QStringLiteral("OptMessageType"));
        option->setProperty("Index", i);
        Twips::setGeometry(option, 120, 240 + i * 270, 1560, 255);
        // The clicked signal comes from the user's action and not from setChecked, so choosing an
        // option in code does not rename the message in TxtType.
        connect(option, &QRadioButton::clicked, this, [this, i] { OptMessageType_Click(i); });
        optMessageType_[static_cast<std::size_t>(i)] = option;
    }
    optMessageType_[OptLayer3]->setChecked(true);
    const char* dirCaptions[] = {"Up", "Down"};
    for (int i = 0; i < 2; ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(dirCaptions[i]), fraMessageDir_);
        option->setObjectName(QStringLiteral("OptMessageDir"));
        option->setProperty("Index", i);
        Twips::setGeometry(option, 120, 240 + i * 270, 1440, 255);
        optMessageDir_[static_cast<std::size_t>(i)] = option;
    }
    optMessageDir_[OptDown]->setChecked(true);

    cmdDecode_ = new QPushButton(QStringLiteral("Decode"), this);
    cmdDecode_->setObjectName(QStringLiteral("CmdDecode"));
    // Enabled by the first change of the hex box; Edit, below, is enabled once a message has been
    // shown.
    cmdDecode_->setEnabled(false);
    Twips::setGeometry(cmdDecode_, 3675, 810, 1125, 345);
    connect(cmdDecode_, &QPushButton::clicked, this, &FrmLMDecoder::CmdDecode_Click);

    cmdEdit_ = new QPushButton(QStringLiteral("Edit"), this);
    cmdEdit_->setObjectName(QStringLiteral("CmdEdit"));
    cmdEdit_->setEnabled(false);
    Twips::setGeometry(cmdEdit_, 3660, 1200, 1125, 345);
    connect(cmdEdit_, &QPushButton::clicked, this, &FrmLMDecoder::CmdEdit_Click);

    hvbMessage_ = new HexValueBox(this, clock);
    hvbMessage_->setObjectName(QStringLiteral("HVBMesssage"));
    Twips::setGeometry(hvbMessage_, 60, 1860, 5985, 285);
    connect(hvbMessage_, &HexValueBox::Change, this, &FrmLMDecoder::HVBMesssage_Change);

    tvwMessage_ = new QTreeWidget(this);
    tvwMessage_->setObjectName(QStringLiteral("TvwMessage"));
    tvwMessage_->setHeaderHidden(true);
    // The column takes the width of the widest caption; a wider tree than the window scrolls.
    tvwMessage_->header()->setStretchLastSection(false);
    tvwMessage_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Twips::setGeometry(tvwMessage_, 60, 2190, 6015, 2715);
    // Narrower, the tree and the hex box would keep a width wider than the window.
    setMinimumWidth(Twips::toPixelsX(kFollowingWidth) + 1);
    connect(tvwMessage_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { TvwMessage_NodeClick(node); });
    // A node without an expanded image falls back on its normal one, so only nodes that FillTree
    // turned into folders change their picture.
    const auto showImage = [this](QTreeWidgetItem* node, bool expanded) {
        const QString key = node->data(0, expanded ? ExpandedImageRole : ImageRole).toString();
        node->setIcon(0, imlDecoder_.Picture(key.isEmpty() ? node->data(0, ImageRole).toString() : key));
    };
    connect(tvwMessage_, &QTreeWidget::itemExpanded, this, [showImage](QTreeWidgetItem* node) { showImage(node, true); });
    connect(tvwMessage_, &QTreeWidget::itemCollapsed, this, [showImage](QTreeWidgetItem* node) { showImage(node, false); });
}

// The pointers belong to the tree widget; they are valid only until the tree is cleared.
QTreeWidgetItem* FrmLMDecoder::Node(const QString& key) const
{
    const auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second;
}

// Sets the options to match the message and leaves only the matching ones enabled, so that they
// can't be changed before Edit is pressed.
void FrmLMDecoder::ShowDecodedLayerMessage(const QString& StrBinaire, std::int32_t Sens, std::uint8_t Message,
                                           const QString& MessageType)
{
    const bool down = Sens != 0;
    optMessageDir_[down ? OptDown : OptUp]->setChecked(true);
    optMessageDir_[down ? OptDown : OptUp]->setEnabled(true);
    optMessageDir_[down ? OptUp : OptDown]->setEnabled(false);

    for (QRadioButton* option : optMessageType_)
        option->setEnabled(false);
    int chosen = -1;
    // Subtypes 0 and 2 both count as Layer 3. A value not listed here checks no option and is
    // decoded with NoCategory.
    switch (Message) {
    case 0:
    case 2: chosen = OptLayer3; break;
    case 1: chosen = OptRlcMac; break;
    case 5: chosen = OptRatscch; break;
    case 7: chosen = OptGan; break;
    default: break;
    }
    std::int32_t category = NoCategory;
    if (chosen >= 0) {
        optMessageType_[static_cast<std::size_t>(chosen)]->setChecked(true);
        optMessageType_[static_cast<std::size_t>(chosen)]->setEnabled(true);
        category = kOptionCategory[chosen];
    }

    std::int32_t count = 0;
    // Decode may drop and overwrite bytes in this copy, while the hex box keeps the full text of
    // the message.
    DecoderBytes bytes = HexTextToBytes(StrBinaire, count);
    hvbMessage_->setText(StrBinaire);
    hvbMessage_->setLocked(true);
    Decode(bytes, count, category, Sens);
    // Written last, so that the caller's name replaces whatever DecodeMessType may have put there
    // when the hex box text was set.
    txtType_->setText(MessageType);
    cmdEdit_->setEnabled(true);
}

// Changes both the frame and its count for GAN messages. For example 03 01 74 00 loses its first
// byte, leaving 01 74 00 with a count of 3; the type is then 0x74, so the first byte left is
// zeroed and the library gets 00 74 00.
void FrmLMDecoder::Decode(DecoderBytes& BinaryFrame, std::int32_t& lCount, std::int32_t messageCat, std::int32_t Sens)
{
    // The skip is kept apart until the decode succeeds. After a failure the old tree is still
    // shown, and its offsets need the old decodedSkip_.
    pendingSkip_ = 0;
    if (messageCat == Gan && lCount > 0 && !BinaryFrame.empty()) {
        BinaryFrame.erase(BinaryFrame.begin());
        --lCount;
        pendingSkip_ = 1;
        // A message of one byte has no type to look at and goes as it is.
        if (lCount >= 2 && isResourceControlType(BinaryFrame[1]))
            BinaryFrame[0] = 0;
    }
    // The library gets a bare pointer and this count, so the count must not be negative or exceed
    // the bytes held.
    lCount = std::clamp<std::int32_t>(lCount, 0, static_cast<std::int32_t>(BinaryFrame.size()));

    // Room for 1 << 20, that is 1,048,576 bytes; outCount tells FillTree how much of it was
    // filled.
    DecoderBytes output(DecoderOutputSize);
    std::int32_t outCount = 0;
    std::int32_t result = 0;
    try {
        // Any non-zero direction is passed as 1, so callers need not normalise Sens.
        result = layerMessageDecoder().Decode(BinaryFrame.data(), lCount, messageCat, -1, Sens != 0 ? 1 : 0, 0, output,
                                              outCount);
    } catch (const std::exception& error) {
        MsgBox(QString::fromStdString(error.what()) + kCrLf + QStringLiteral("System can not decode message."),
               MsgBoxStyle::Exclamation, QString(), this);
        return;
    }
    if (result != 0) {
        // Stays empty for a code that is not in the table; the box then shows only the general
        // sentence after a line break.
        QString text;
        for (const FailureText& f : kFailures) {
            if (f.code == result)
                text = QString::fromLatin1(f.text);
        }
        MsgBox(text + kCrLf + QStringLiteral("The Layer 3 decoder can not complete decoding !"), MsgBoxStyle::Exclamation,
               QStringLiteral("Layer 3 Decoder"), this);
        return;
    }
    // The buffer is moved into FillTree, so output must not be used after this call.
    FillTree(std::move(output), outCount);
    decodedSkip_ = pendingSkip_;
    // The old highlight refers to a field of the previous tree.
    hvbMessage_->setHighlightLength(0);
    BringForward();
}

// Relies on parents coming before their children in the output. An item with Id 12, ParentId 3,
// Offset 2 and Length 1 becomes node K12 under K3, with the children K12_off "Offset=2" and
// K12_len "Length=1".
void FrmLMDecoder::FillTree(DecoderBytes output, std::int32_t count)
{
    // Hidden while it is filled, so that the nodes are not painted one by one; it is shown again
    // at the end.
    tvwMessage_->hide();
    tvwMessage_->clear();
    // Clearing the tree deletes its items, so the pointers in the map must go as well.
    nodes_.clear();
    while (count > 0) {
        // NextDecoderItem lowers count by what it consumes. An unchanged count means no progress,
        // and without this check the loop would not end.
        const std::int32_t before = count;
        std::int32_t itemCount = 0;
        const DecoderBytes bytes = NextDecoderItem(output, count, itemCount);
        if (count == before)
            break;   // what is left holds no whole item
        const DecoderItem item = SplitDecoderItem(bytes, itemCount);
        const QString key = QStringLiteral("K%1").arg(item.Id);
        QTreeWidgetItem* parent = nullptr;
        // A ParentId of 0 marks a top-level item.
        if (item.ParentId != 0) {
            parent = Node(QStringLiteral("K%1").arg(item.ParentId));
            if (!parent)
                continue;   // a field whose parent is not in the tree has no place in it
        }
        if (Node(key))
            continue;       // a repeated number would make two nodes of one key
        // A field becomes a folder when its first real subfield arrives; offset and length nodes
        // don't count, so a plain field keeps its book. The open picture is set by hand because
        // SetImage has just put the closed one, and expanding a node that is already open sends no
        // signal.
        if (parent) {
            SetImage(parent, QStringLiteral("FolderClose"));
            parent->setData(0, ExpandedImageRole, QStringLiteral("FolderOpen"));
            parent->setExpanded(true);
            parent->setIcon(0, imlDecoder_.Picture(QStringLiteral("FolderOpen")));
        }
        QTreeWidgetItem* node = AddNode(parent, key, item.Text, QStringLiteral("Book"));
        // A field of length 0 gets neither child, so clicking it highlights nothing.
        if (item.Length != 0) {
            AddNode(node, key + QStringLiteral("_off"), QStringLiteral("Offset=%1").arg(item.Offset), QStringLiteral("Offset"));
            AddNode(node, key + QStringLiteral("_len"), QStringLiteral("Length=%1").arg(item.Length), QStringLiteral("Length"));
        }
    }
    if (tvwMessage_->topLevelItemCount() > 0)
        tvwMessage_->scrollToItem(tvwMessage_->topLevelItem(0));
    tvwMessage_->show();
}

// The item constructor appends the node to its parent or to the tree, which then owns it. The map
// entry only borrows the pointer, and an existing key would be overwritten, so FillTree checks for
// duplicates first.
QTreeWidgetItem* FrmLMDecoder::AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const QString& image)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvwMessage_);
    node->setText(0, text);
    node->setData(0, KeyRole, key);
    SetImage(node, image);
    nodes_[key] = node;
    return node;
}

void FrmLMDecoder::SetImage(QTreeWidgetItem* node, const QString& image)
{
    // The key is stored with the node because the collapse handler needs it to bring the closed
    // picture back.
    node->setData(0, ImageRole, image);
    node->setIcon(0, imlDecoder_.Picture(image));
}

void FrmLMDecoder::BringForward()
{
    // Inside an MDI area the subwindow frame is what has to be raised or shown; elsewhere the
    // window itself is.
    QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    if (frame->isVisible()) {
        if (frame->isMinimized())
            frame->showNormal();
        frame->raise();
        frame->activateWindow();
    } else {
        // Lays the tree and the hex box out for the current size before the frame becomes visible.
        Form_Resize();
        frame->show();
        frame->update();
    }
}

// Decodes the text as it now stands in the hex box. GAN is the starting value and the loop looks
// only at the first three options, so GAN is used when none of those is checked.
void FrmLMDecoder::CmdDecode_Click()
{
    std::int32_t count = 0;
    DecoderBytes bytes = HexTextToBytes(hvbMessage_->Text(), count);
    std::int32_t category = Gan;
    for (int i = OptLayer3; i <= OptRatscch; ++i) {
        if (optMessageType_[static_cast<std::size_t>(i)]->isChecked()) {
            category = kOptionCategory[i];
            break;
        }
    }
    Decode(bytes, count, category, optMessageDir_[OptUp]->isChecked() ? 0 : 1);
}

void FrmLMDecoder::CmdEdit_Click()
{
    for (QRadioButton* option : optMessageDir_)
        option->setEnabled(true);
    // The loop stops before GAN, whose option stays as ShowDecodedLayerMessage left it: enabled
    // only for a GAN message.
    for (int i = OptLayer3; i <= OptRatscch; ++i)
        optMessageType_[static_cast<std::size_t>(i)]->setEnabled(true);
    hvbMessage_->setBackcolor(SysColor::Window);
    hvbMessage_->setLocked(false);
}

void FrmLMDecoder::HVBMesssage_Change()
{
    cmdDecode_->setEnabled(true);
    DecodeMessType();
}

void FrmLMDecoder::OptMessageType_Click(int /*Index*/)
{
    DecodeMessType();
}

// Takes the first two bytes as discriminator and type: "0512" gives 5 and 0x12. With fewer than
// four digits the old name stays, since the type byte is not complete. Types other than Layer 3
// have no name here, so the box is cleared.
void FrmLMDecoder::DecodeMessType()
{
    const QString digits = hvbMessage_->Text();
    if (digits.size() < 4)
        return;
    if (!optMessageType_[OptLayer3]->isChecked()) {
        txtType_->clear();
        return;
    }
    const int pd = digits.left(2).toInt(nullptr, 16);
    const int type = digits.mid(2, 2).toInt(nullptr, 16);
    txtType_->setText(MessageNameByPD(pd, static_cast<std::uint8_t>(type)));
}

// Looks only at the direct children of the node, so the offsets of subfields don't mix in. With
// offset 2, length 1 and one skipped byte, the highlight starts at digit (2 + 1) * 2 = 6 and
// covers 2 digits.
void FrmLMDecoder::TvwMessage_NodeClick(QTreeWidgetItem* Node)
{
    if (!Node)
        return;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    for (int i = 0; i < Node->childCount(); ++i) {
        const QTreeWidgetItem* child = Node->child(i);
        const QString key = child->data(0, KeyRole).toString();
        if (key.contains(QStringLiteral("_off")))
            offset = captionNumber(child->text(0));
        else if (key.contains(QStringLiteral("_len")))
            length = captionNumber(child->text(0));
    }
    // The hex box counts digits: two a byte, after the bytes the decoder was not given.
    hvbMessage_->setHighlightStart((offset + decodedSkip_) * 2);
    // Stays 0 for a node without a length child, such as an offset node itself, which removes the
    // highlight.
    hvbMessage_->setHighlightLength(length * 2);
}

void FrmLMDecoder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Works in twips. At a window of 6150 by 6030 with the tree's top at 2190, the tree gets a width
// of 6150 - 120 = 6030 and a height of 6030 - 2190 - 60 = 3780.
void FrmLMDecoder::Form_Resize()
{
    // The size of a minimised window says nothing about the layout, so the controls keep their
    // geometry.
    if (isMinimized() || (parentWidget() && parentWidget()->isMinimized()))
        return;
    const int innerWidth = Twips::toTwipsX(width());
    const int innerHeight = Twips::toTwipsY(height());
    const int treeTop = Twips::top(tvwMessage_);
    if (innerWidth > kFollowingWidth) {
        const int w = innerWidth - 2 * kMargin;
        Twips::setGeometry(tvwMessage_, Twips::left(tvwMessage_), treeTop, w, Twips::height(tvwMessage_));
        Twips::setGeometry(hvbMessage_, Twips::left(hvbMessage_), Twips::top(hvbMessage_), w, Twips::height(hvbMessage_));
    }
    // Without this test a very low window would give the tree a tiny or negative height; it keeps
    // its last height instead. The width is read back from the tree, so the width step has to come
    // first.
    if (treeTop + 2 * kMargin < innerHeight)
        Twips::setGeometry(tvwMessage_, Twips::left(tvwMessage_), treeTop, Twips::width(tvwMessage_),
                           innerHeight - treeTop - kMargin);
}
