#pragma once
// "LM - Decoder": decodes one layer message into a tree of named fields through the message
// decoding library, under a hex box holding the message bytes. The layer-message window opens
// it for a row with ShowDecodedLayerMessage; Edit unlocks the bytes and the choices, Decode
// decodes again. Selecting a field highlights its bytes in the hex box.
#include "Clock.h"
#include "ImageList.h"
#include "MdlLayerMessageSvc.h"

#include <QWidget>

#include <array>
#include <map>

class HexValueBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class FrmLMDecoder : public QWidget {
    Q_OBJECT
public:
    // Categories passed to the decoding library.
    enum Category : std::int32_t { NoCategory = 0, Layer3 = 2, RlcMac = 3, Ratscch = 6, Gan = 7 };
    enum Option { OptLayer3, OptRlcMac, OptRatscch, OptGan };
    enum Direction { OptUp, OptDown };
    // Room the library may fill with one message's fields.
    static constexpr std::size_t DecoderOutputSize = 1 << 20;
    // Item data of the tree's nodes: their key, their image key and their expanded image key.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int ExpandedImageRole = Qt::UserRole + 2;

    // The message box's caret blinks on `clock`.
    explicit FrmLMDecoder(QWidget* parent = nullptr, hclock::Clock& clock = hclock::realClock());

    // Shows and decodes one message: `StrBinaire` its bytes as hex text, `Sens` non-zero for
    // downlink, `Message` its layer-message subtype, `MessageType` its name.
    void ShowDecodedLayerMessage(const QString& StrBinaire, std::int32_t Sens, std::uint8_t Message,
                                 const QString& MessageType);
    // Calls the library and fills the tree (GAN messages are adjusted in place first).
    void Decode(MdlLayerMessageSvc::DecoderBytes& BinaryFrame, std::int32_t& lCount, std::int32_t messageCat,
                std::int32_t Sens);
    // Names the bytes of the hex box into TxtType.
    void DecodeMessType();

    QLineEdit* TxtType() const { return txtType_; }
    QGroupBox* FraMessageType() const { return fraMessageType_; }
    QGroupBox* FraMessageDir() const { return fraMessageDir_; }
    QRadioButton* OptMessageType(int index) const { return optMessageType_.at(static_cast<std::size_t>(index)); }
    QRadioButton* OptMessageDir(int index) const { return optMessageDir_.at(static_cast<std::size_t>(index)); }
    QPushButton* CmdDecode() const { return cmdDecode_; }
    QPushButton* CmdEdit() const { return cmdEdit_; }
    HexValueBox* HVBMesssage() const { return hvbMessage_; }
    QTreeWidget* TvwMessage() const { return tvwMessage_; }
    const ImageList& ImlDecoder() const { return imlDecoder_; }
    // The tree node of a key ("K12", "K12_off"), nullptr when none.
    QTreeWidgetItem* Node(const QString& key) const;

public slots:
    void CmdDecode_Click();
    void CmdEdit_Click();
    void HVBMesssage_Change();
    void OptMessageType_Click(int Index);
    void TvwMessage_NodeClick(QTreeWidgetItem* Node);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Resize();
    // Replaces the tree by the items of the library's output.
    void FillTree(MdlLayerMessageSvc::DecoderBytes output, std::int32_t count);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const QString& image);
    void SetImage(QTreeWidgetItem* node, const QString& image);
    void BringForward();

    QLineEdit* txtType_;
    QGroupBox* fraMessageType_;
    QGroupBox* fraMessageDir_;
    std::array<QRadioButton*, 4> optMessageType_{};
    std::array<QRadioButton*, 2> optMessageDir_{};
    QPushButton* cmdDecode_;
    QPushButton* cmdEdit_;
    HexValueBox* hvbMessage_;
    QTreeWidget* tvwMessage_;
    ImageList imlDecoder_;
    std::map<QString, QTreeWidgetItem*> nodes_;
    // Bytes of the hex box that were left out of the decoded message (the GAN adjustment):
    // field offsets count from after them.
    std::int32_t decodedSkip_ = 0;
    std::int32_t pendingSkip_ = 0;
};
