#pragma once
// The rows of the layer-message window, kept compactly so that a drive of millions of
// messages stays small and each new row costs the same: per row, 24 bytes of numbers (the
// record's header fields, the colours' entry in a small palette, where its bytes lie) and its
// bytes (the time text, then the message bytes or a marker's text) in a store of 1 MiB
// blocks. Rows and bytes live in fixed blocks that are never moved once written, so growth
// never copies the rows already kept. The texts of a row are built when they are asked for.
//
// A LAPDm message is named in arrival order (its name follows segmented messages), so that
// name is kept: each distinct name once, the row pointing at it.
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ClsLM;
class ClsMArker;
struct LayerMessageFields;

class LayerMessageRows {
public:
    struct Colours {
        std::uint32_t fore;
        std::uint32_t back;
    };

    LayerMessageRows();
    ~LayerMessageRows();
    LayerMessageRows(const LayerMessageRows&) = delete;
    LayerMessageRows& operator=(const LayerMessageRows&) = delete;

    void AddMessage(const ClsLM& message, Colours colours);
    // A marker row: `picture` 0 none, or the picture's index in the window's list.
    void AddMarker(const QString& time, const QString& text, std::uint8_t picture, Colours colours);
    void Clear();

    std::size_t size() const { return count_; }

    // Row `i` in arrival order (0 the oldest).
    bool IsMarker(std::size_t i) const;
    // The time column: the record's time text, or the marker's time stamp.
    QString Time(std::size_t i) const;
    // The marker's text (empty for a message row).
    QString MarkerText(std::size_t i) const;
    // The fields of a message row; the bytes stay valid until Clear.
    LayerMessageFields Fields(std::size_t i) const;
    // Subtype + 256 x direction for a message row, 0 for a marker row.
    std::int32_t Data(std::size_t i) const;
    Colours ColoursOf(std::size_t i) const;
    // A marker row's picture index (0 for a message row).
    std::uint8_t MarkerPicture(std::size_t i) const;

private:
    struct Row;
    static constexpr std::size_t kRowsPerBlock = 4096;
    static constexpr std::size_t kByteBlock = std::size_t{1} << 20;

    Row& append(QByteArrayView time, QByteArrayView body, Colours colours);
    const Row& row(std::size_t i) const;
    const std::uint8_t* bytesOf(std::size_t i) const;
    std::uint32_t colourIndex(Colours colours);
    std::uint32_t nameIndex(const QString& name);

    std::vector<std::unique_ptr<Row[]>> rows_;
    std::vector<std::uint64_t> rowBlockStart_;   // where the bytes of each row block's first row lie
    std::size_t count_ = 0;

    std::vector<std::unique_ptr<std::uint8_t[]>> bytes_;
    std::uint64_t bytesEnd_ = 0;                 // the next free byte, over all blocks

    std::vector<Colours> palette_;
    std::uint32_t lastColour_ = 0;
    std::vector<QString> names_;
    QHash<QString, std::uint32_t> nameIndex_;
};
