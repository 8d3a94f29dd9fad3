#pragma once
// The rows of the layer-message window: newest on top (row 0), five text columns, one 32-bit
// datum per row (subtype + 256 x direction for a message, 0 for a marker), a text colour, a
// background and a picture key for the message-type cell. Rows are kept in arrival order and
// shown reversed, so a new row costs an append; nothing is removed but Clear.
#include <QAbstractTableModel>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <vector>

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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Inserts a row on top.
    void InsertTop(Row row);
    void Clear();
    // Row `row` counted from the top (0 the newest).
    const Row& at(int row) const { return rows_[rows_.size() - 1 - static_cast<std::size_t>(row)]; }

private:
    std::vector<Row> rows_;
    std::function<QPixmap(const QString&)> pictures_;
};
