#pragma once
// The "Layer message" window: every layer message of the 2G/2.5G trace (trace type 0 but the
// block headers of subtype 4) and every marker the storage service reaches, one row each,
// newest on top. Rows are coloured by subtype (red when forcing changed the message) and
// painted in the highlight rule's colours when their message type contains its expression.
// From a row the user copies, decodes (the "FrmLMDecoder" window) or, from its time, finds
// the block header of the same moment. The user's close switches the window's subtypes off.
#include "ClsLayerMessageHighLight.h"
#include "ImageList.h"
#include "LayerMessageModel.h"
#include "UniformRowTableView.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>

class ClsLM;
class FrmLMFilter;
class FrmLMSearch;
class ClsMArker;
class QToolBar;
class WindowHost;
class c2G5Storage;
class c2G5TRC;
class cOptionsMAnager;

class FrmLM final : public QWidget {
    Q_OBJECT
public:
    explicit FrmLM(WindowHost& host, QWidget* parent = nullptr);
    ~FrmLM() override;

    // Empties the grid and switches the selection highlight off.
    Q_INVOKABLE void CLear();
    // Opens the current row in the decoder window.
    void Decode();
    // Enables the Decoder button for a decodable selection.
    void ActivateDecoder();
    // Applies the column visibility settings.
    void Update();
    // Puts the selected rectangle on the clipboard.
    void CopySelection();

    ClsLayerMessageHighLight& Filter() { return filter_; }
    // The search dialog (made hidden on first use) and the filter dialog (while shown).
    FrmLMSearch* Search();
    FrmLMFilter* FilterDialog() const;
    QTableView* GrdMess() const { return grid_; }
    // The rows, every message and marker received so far shown.
    LayerMessageModel& Rows()
    {
        showNewRows();
        return model_;
    }
    bool AutoScroll() const { return autoScroll_; }
    // Current cell and selection end, as (row, column) from the newest row.
    QPoint CurrentCell() const { return cur_; }
    QPoint SelectionEnd() const { return selEnd_; }
    void setSelection(QPoint current, QPoint end);

    void oTrace2G5_LayerMessageChange(const ClsLM& LayerMess);
    void oStorage_MarkerReached(const ClsMArker& TheMarker);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // New rows reach the grid once per pass of the event loop, in one insertion: a replay
    // delivers its frames in bursts.
    void scheduleShow();
    void showNewRows();
    // Widens the Content column to the longest content of the `added` newest rows.
    void fitContent(int added);
    // A row went into the model: it is shown from the next pass.
    void rowAdded();
    void cTbr_ButtonClick(const QString& key);
    void GrdMess_DblClick();
    void applySelection();
    void readSelection();
    QAction* button(const QString& key) const;

    WindowHost& host_;
    LayerMessageModel model_;
    UniformRowTableView* grid_;
    QWidget* reBar_;
    QToolBar* tbr_;
    ImageList Iml_;
    ImageList ImlDirection_;
    ClsLayerMessageHighLight filter_;
    const cOptionsMAnager* options_ = nullptr;
    QPointer<c2G5TRC> trace_;
    bool layoutRestored_ = false;
    QPointer<c2G5Storage> storage_;
    QPointer<FrmLMSearch> search_;
    QPointer<FrmLMFilter> filterDialog_;
    bool autoScroll_ = true;
    bool highlight_ = false;
    bool applying_ = false;
    bool showPosted_ = false;
    bool showing_ = false;
    bool waitingMessage_ = false;   // a message among the rows not shown yet
    bool firstMessageWaiting_ = false;   // the first message of an empty grid is among them
    int cursorWaiting_ = 0;         // rows the cursor moves down by when they are shown
    int scrollWaiting_ = 0;         // rows the top row in view moves down by when they are shown
    QPoint cur_{0, 0};
    QPoint selEnd_{0, 0};
    int naturalWidth_[LayerMessageModel::ColumnCount] = {};
    // The Content column is as wide as 23 octets, and grows to the longest content listed.
    static constexpr int kSampleOctets = 23;
    int contentOctets_ = kSampleOctets;
};
