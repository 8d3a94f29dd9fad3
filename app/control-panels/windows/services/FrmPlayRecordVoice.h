#pragma once
// "Play/record voice": switches the phone's voice recording and playing on and off, each on a
// medium of the phone (1 internal memory, 2 SD memory card). Send orders only the sides whose
// wanted state differs from the one last reported; the phone's reports move the options and
// mark the active medium of each list with the picture "Coche2".
#include "ImageList.h"
#include "ServiceDialog.h"

#include <QPointer>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class c2G5SP;

class FrmPlayRecordVoice final : public ServiceDialog {
    Q_OBJECT
public:
    // The item data role holding the key of an item's picture ("Coche2" when marked).
    static constexpr int ImageKeyRole = Qt::UserRole + 1;

    explicit FrmPlayRecordVoice(WindowHost& host);

    void CmdSend_Click();

private:
    // One side of the dialog: its options, its media list and the item carrying the mark.
    struct Side {
        QRadioButton* off = nullptr;
        QRadioButton* on = nullptr;
        QLabel* lblMedia = nullptr;
        QComboBox* media = nullptr;
        int marked = -1;
    };

    void ApplyRecord(bool on);
    void ApplyPlay(bool on);
    void fillMedia(QComboBox* list);
    void unmark(Side& side);
    void activated(Side& side, std::int32_t medium);
    void deactivated(Side& side);
    // The medium number of the selected item; 0 when none is selected.
    static std::int32_t selectedMedium(const Side& side);

    QPointer<c2G5SP> oSP_;
    ImageList iml_;
    Side record_;
    Side play_;
    QLabel* lblFilenamePlay_;
    QLineEdit* txtFilename_;
    QToolButton* snbDirPlay_;
};
