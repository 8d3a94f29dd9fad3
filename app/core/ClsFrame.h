#pragma once
// One Zelo protocol frame, kept exactly as it travels:
//   0x02, application id, 16-bit length (N - 6), type << 4 | category, subtype,
//   content, checksum, 0x03.
// Getters read the bytes in place by the frame's category. Every read is bounds-checked:
// content items end at the last content byte (N - 3), and a read outside the frame raises
// an AppError, never undefined behaviour, whatever the phone or a trace file delivered.
#include <QString>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class QIODevice;

class ClsFrame {
public:
    ClsFrame() = default;

    QString FormatedTS(int TSformat, int TimeRef = 0) const;
    std::int32_t ElapsedTime() const { return elapsedTime_; }
    void setElapsedTime(std::int32_t ms) { elapsedTime_ = ms; }
    // Replaces the frame bytes with a copy of `bytes` (a received frame).
    void setDataArray(std::span<const std::uint8_t> bytes) { data_.assign(bytes.begin(), bytes.end()); }
    // The same, taking over the bytes without a copy.
    void setDataArray(std::vector<std::uint8_t>&& bytes) { data_ = std::move(bytes); }
    // Offsets 4 to N - 3: type byte, subtype byte and content, as handed to the server for sending.
    std::vector<std::uint8_t> Content() const;
    std::int32_t ErrorCode() const;
    QString TimeStamp() const;
    std::int32_t BitmapConfig() const;
    std::uint8_t Item(int Index) const;
    std::int32_t Length() const;
    std::uint8_t AID() const { return At(1); }
    std::uint8_t Category() const { return At(4) & 7; }
    std::uint8_t lType() const { return (At(4) >> 4) & 0x0F; }
    std::uint8_t SubType() const { return At(5) & 0x1F; }
    std::uint8_t CheckSum() const;
    void setCheckSum(std::uint8_t value);
    QString formatToString() const;
    QString FormatToExport() const;
    QString TraceColumnHeader() const;
    // Writes the frame bytes, and nothing else, at the device's current position.
    void Save(QIODevice& file) const;
    // Builds an outgoing frame; fails with an overflow error for a value that does not fit
    // in its byte, leaving the frame unchanged.
    void Create(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, std::int32_t lCategory,
                std::span<const std::int32_t> Content = {});

    // The whole frame, 0x02 to 0x03.
    const std::vector<std::uint8_t>& bytes() const { return data_; }
    // The phone's 32-bit time stamp (offsets 6-9) of categories 2-7; 0 for commands and requests.
    std::uint32_t TimeStampValue() const;
    // The number of content items `Item` can read (0 when the frame is too short for any).
    int ItemCount() const;

private:
    std::uint8_t At(std::size_t offset) const;
    std::uint32_t U32At(std::size_t offset) const;
    // As U32At, within the content: never the checksum or the end byte of a short frame.
    std::uint32_t ContentU32At(std::size_t offset) const;
    int ItemBase() const;

    std::vector<std::uint8_t> data_;
    std::int32_t elapsedTime_ = 0;
};
