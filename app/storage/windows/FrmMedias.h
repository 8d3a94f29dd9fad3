#pragma once
// "Supported media": for every storage medium of the connected phone, which trace subtypes of
// application 2 it can store, one row per frame type and subtype, one column per medium, a
// check mark where the medium's bitmap has the subtype's bit. Read once, when it opens.
#include "ReportWindow.h"

#include <QSize>

#include <array>

class QTableWidget;

class FrmMedias final : public ReportWindow {
    Q_OBJECT
public:
    // Subtypes listed per frame type 0 to 9.
    static constexpr std::array<int, 10> SubtypeCounts{8, 4, 10, 11, 14, 4, 3, 4, 8, 3};
    static constexpr int HeaderRows = 2;
    static constexpr int FixedColumns = 2;
    static constexpr int FrameTypeRole = Qt::UserRole;
    // Set on a cell that shows the check mark.
    static constexpr int CheckedRole = Qt::UserRole + 1;

    explicit FrmMedias(WindowHost& host, QWidget* parent = nullptr);

protected:
    void LayoutRestored() override;

private:
    void FillGrid();
    // Sizes the grid and the window to the grid's cells, within the room the window has.
    void FitToGrid();

    QTableWidget* grd_;
    QSize gridSize_;   // all of the grid's cells
};
