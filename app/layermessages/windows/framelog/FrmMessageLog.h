#pragma once
// "Message log": a child window of the main window that lists the frames of the connector's
// frame log, newest first, one grid row per frame (its kind's icon, application, category,
// type and subtype names, the outcome of replies, acknowledgements and errors, its time and
// its bytes). Its toolbar clears the log, copies the selected rows' bytes (Ctrl+C too) and
// switches automatic scrolling on and off.
//
// The grid follows the log for as long as the window is open, up to MaxRows rows: beyond
// that the oldest row goes, so that a long drive test does not grow the window without end.
#include "ImageList.h"

#include <QPointer>
#include <QTableWidget>
#include <QWidget>

class ClsFrame;
class ClsLog;
class QAction;
class QToolBar;
class WindowHost;

// The frame grid: a table whose rows scroll one whole row at a time, so that the top row
// can be read and placed as a row number.
class FrmMessageLogGrid final : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    // The data row at the top of the view (from 0), -1 while there is none.
    int TopRow() const;
    void setTopRow(int row);
};

class FrmMessageLog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultMaxRows = 10000;

    explicit FrmMessageLog(WindowHost& host, QWidget* parent = nullptr);

    bool Scroll() const { return scroll_; }
    // Sets automatic scrolling and gives the "Scroll" button the image "ScrollOn" or "ScrollOff".
    Q_INVOKABLE void setScroll(bool on);

    // A toolbar button's click by its key: "Clear", "Copy" or "Scroll".
    void cTbr_ButtonClick(const QString& key);

    // For the program's tests and pictures: the grid, the picture key of a data row's icon
    // (row from 0, the newest), the image key of a toolbar button, and whether the grid
    // shows its selection.
    FrmMessageLogGrid* GrdMess() const { return grid_; }
    QString RowIcon(int row) const;
    QString ButtonImage(const QString& key) const;
    bool HighLightShown() const { return highlight_; }
    int MaxRows() const { return maxRows_; }
    void setMaxRows(int rows) { maxRows_ = rows > 0 ? rows : 1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    // Fits the toolbar band and the grid to the window.
    void Form_Resize();
    void ObjLogger_Change();
    void AddLogRow(const ClsFrame& frame);
    void CopySelectionToClipboard();
    void setHighLight(bool shown);
    // Widens `column` when it cannot show `text` whole.
    void fitColumn(int column, const QString& text);
    void setButtonImage(const QString& key, const QString& image);
    bool tsInMs() const;

    WindowHost& host_;
    QPointer<ClsLog> ObjLogger_;
    ImageList Iml_;
    ImageList Imllog_;
    QWidget* reBar_ = nullptr;
    QToolBar* tbr_ = nullptr;
    FrmMessageLogGrid* grid_ = nullptr;
    bool scroll_ = true;
    bool highlight_ = false;
    int maxRows_ = DefaultMaxRows;
};
