#pragma once
// One AMR frame descriptor: the measured C/I (0.5 dB steps) and the codec modes in force.
#include <QString>

#include <cstdint>

class ClsFrame;
class ExportRowWriter;

class cAMRFrameDescriptor {
public:
    QString CmiUL() const { return QString::number(cmiUl_); }
    QString SNR() const;
    QString CmiDL() const { return QString::number(cmiDl_); }
    void Decode(const ClsFrame& frame, int offset);
    // Writes ";" and each of SNR, CmiDL, CmiUL.
    void AddExportFields(ExportRowWriter& row) const;

private:
    std::uint8_t ci_ = 0;
    std::uint8_t cmiDl_ = 0;
    std::uint8_t cmiUl_ = 0;
};
