#pragma once
// An ordered list of PLMN identities (the equivalent PLMNs of the MM and GMM reports),
// positions counted from 1, and the list's part of those reports' export rows.
#include "ClsPlmn.h"

#include <QVarLengthArray>

class ClsPlmns {
public:
    // The most entries a report carries (its count is a 4-bit field): the export always
    // writes this many MCC/MNC pairs.
    static constexpr int kExportedPositions = 15;

    int count() const { return static_cast<int>(entries_.size()); }
    // The entry at 1-based `Index`; any other index raises the index-out-of-range error.
    const ClsPlmn& Item(int Index) const;
    void Add(const ClsPlmn& NewPlmn) { entries_.append(NewPlmn); }
    void CLear() { entries_.clear(); }
    // Decodes `count` PLMNs of three octets each from `offset` on and adds them in order;
    // returns the offset after the last one.
    int AddDecoded(const ClsFrame& frame, int offset, int count);

    // Walks the entries in the order they were added.
    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }

    // "MCC 1;MNC 1;MCC2;MNC2;...;MCC15;MNC15": only the first pair has a blank.
    static QString TraceColumnHeader();
    // The entries' MCC;MNC pairs in order, then "***;***" for each position up to 15.
    QString FormatToExport() const;
    // Writes ";" and those fields.
    void AddExportFields(ExportRowWriter& row) const;

private:
    QVarLengthArray<ClsPlmn, kExportedPositions> entries_;
};
