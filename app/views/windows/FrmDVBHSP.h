#pragma once
// The "DVB-H Controller" window: drives the DVB-H receiver of the connected phone (TV on and
// off, the services found, play and stop, audio and video path, mute, volume). Every control
// sends a request or command; the window changes only when the phone's answer arrives as an
// event, but for the volume cursor, which a drag or a click on its track moves at once (the
// box left of it follows the answer). While a trace file is replayed the controls that would
// send stay disabled, except that an AV path answer of 0 or 1 enables "Mute" and the volume
// cursor, as it does live.
#include "ImageList.h"
#include "ReportWindow.h"

#include <QPointer>

class QAction;
class QLabel;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class UctlPanel;
class FrmToolTip;
class cDVBHIS;
class cDVBHSP;
class cDVBHService;

class FrmDVBHSP final : public ReportWindow {
    Q_OBJECT
public:
    // The volume slider (twips): the track and the cursor.
    static constexpr int TrackWidth = 990;
    static constexpr int TrackHeight = 105;
    static constexpr int CursorWidth = 210;
    static constexpr std::uint32_t BoxColour = 0x80C0FF;

    explicit FrmDVBHSP(WindowHost& host, QWidget* parent = nullptr);

    // Last reported TV state, the 0-based list row marked playing (-1 none), the cursor's
    // left edge in twips.
    std::int32_t TVState() const { return tvState_; }
    int PlayingRow() const { return playingRow_; }
    int CursorX() const { return cursorX_; }
    // The volume of a cursor position and back, rounded to the nearest (halves to even).
    static int VolumeOf(int x);
    static int PositionOf(int volume);
    // The window's pictures by key: the toolbar's, the service types' ("TV", "Radio", "Data")
    // and the TV's state ("TvOn", "TvOff", the window's icon).
    const ImageList& Iml() const { return Iml_; }

    // The user's actions, as the controls raise them (positions in twips within the control).
    void Tbr_ButtonPressed(const QString& key);
    void LvwService_DblClick();
    void PicCurseurVolume_MouseDown(Qt::MouseButton button, int x);
    void PicCurseurVolume_MouseMove(Qt::MouseButtons buttons, int x);
    void PicCurseurVolume_MouseUp();
    void UpnlVolume_MouseUp(Qt::MouseButton button, int x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool active() const;
    QAction* button(const char* key) const;
    void setTvIcon(const QString& image);
    // The cursor at x, the box left as it is; moveCursorTo also draws the box up to it.
    void placeCursor(int x);
    void moveCursorTo(int x);
    void oSPDVBH_TVStateChange(std::int32_t TVState);
    void oSPDVBH_NumberOfServiceUpdated(std::int32_t Number);
    void oSPDVBH_ServiceDetailsUpdated(const cDVBHService& Service);
    void markPlaying(std::int32_t ServiceID, const QString& text);
    void oSPDVBH_ServiceStop();
    void oISDVBH_AVPathChange(std::int32_t AVpath);
    void oISDVBH_MuteChange(bool MuteState);
    void oISDVBH_VolumeChange(std::int32_t Volume);

    QToolBar* tbr_;
    QTreeWidget* lvwService_;
    QWidget* picVolume_;
    UctlPanel* upnlVolume_;
    QLabel* picCurseurVolume_;
    ImageList Iml_;
    QPointer<cDVBHIS> oISDVBH_;
    QPointer<cDVBHSP> oSPDVBH_;
    std::int32_t tvState_ = 0;
    int playingRow_ = -1;
    int dragOrigin_ = -1;
    QPointer<FrmToolTip> frmToolTip_; // while the volume cursor is dragged
    // Kept in twips: the widget's pixel position would round the volume it stands for.
    int cursorX_ = 0;
};
