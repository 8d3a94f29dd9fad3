#pragma once
// The rows of the layer-message window: newest on top (row 0), five text columns, one 32-bit
// datum per row (subtype + 256 x direction for a message, 0 for a marker), a text colour, a
// background and a picture key for the message-type cell. Rows are kept compactly in arrival
// order (LayerMessageRows) and shown reversed; their texts are built only when the view, a
// search or a copy asks for them. New rows wait until `Announce`, which hands every row added
// since the last one to the view in one insertion. Nothing is removed but Clear.
#include "LayerMessageRows.h"

#include <QAbstractTableModel>
#include <QPixmap>

#include <cstdint>
#include <functional>

class LayerMessageModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 5;
    static constexpr int RowDataRole = Qt::UserRole;
    static constexpr int PictureKeyRole = Qt::UserRole + 1;
    static constexpr std::uint32_t NoColour = 0xFFFFFFFFu;
    // The pictures a row may show, by index (0: none).
    static constexpr const char* PictureKeys[] = {"", "Uplink", "Downlink", "MarkerNum", "MarkerVoc"};
    static std::uint8_t PictureIndex(const QString& key);

    // One row with its texts built.
    struct Row {
        QString cells[ColumnCount];
        std::int32_t data = 0;
        std::uint32_t fore = NoColour;   // OLE colours (0x00BBGGRR)
        std::uint32_t back = NoColour;
        std::uint8_t picture = 0;        // the message-type cell's picture: an index of PictureKeys
        QString pictureKey() const { return QString::fromLatin1(PictureKeys[picture]); }
    };

    explicit LayerMessageModel(QObject* parent = nullptr);

    // Resolves picture keys for the view.
    void setPictures(std::function<QPixmap(const QString&)> pictures) { pictures_ = std::move(pictures); }

    // The rows the view has been told of.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A new row on top, shown from the next Announce.
    void AddMessage(const ClsLM& message, std::uint32_t fore, std::uint32_t back);
    void AddMarker(const QString& time, const QString& text, const QString& pictureKey, std::uint32_t back);
    // The number of rows added and not announced yet.
    int Waiting() const { return static_cast<int>(rows_.size()) - announced_; }
    // Tells the view of every waiting row at once.
    void Announce();
    void Clear();

    // Row `row` counted from the top (0 the newest announced), with its texts.
    Row at(int row) const;
    // One cell's text, the row counted from the top.
    QString cell(int row, int column) const;
    std::int32_t rowData(int row) const;
    // The number of octets the row's Content cell shows (0 for a marker).
    int contentOctets(int row) const;

private:
    std::size_t arrival(int row) const { return static_cast<std::size_t>(announced_ - 1 - row); }
    std::uint8_t picture(std::size_t i) const;

    LayerMessageRows rows_;
    int announced_ = 0;
    std::function<QPixmap(const QString&)> pictures_;
};
