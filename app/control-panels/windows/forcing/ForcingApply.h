#pragma once
// Applying the forcing panel: the panel's choices, the forcings the phone last reported and
// the phone's capabilities give the ordered steps of one Send (commands of the forcing
// service, warnings, information and deactivation questions), section 0 to 10. Planning
// reads and changes nothing; RunForcingPlan shows the boxes and sends the commands, a
// question's deactivation only on Yes. A refused section sends nothing and the pass goes on.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class c2G5FRC;
class QWidget;

// What the panel shows when Send is pressed.
struct ForcingChoices {
    // A grid combo: its text and the associated value of its selected item (none: no item
    // selected, as after a deactivation report or typed text).
    struct List {
        QString text;
        std::optional<std::int32_t> value;
    };

    std::array<bool, 11> checked{};   // frc(0..10).Checked
    QString bcch;                     // cbBCCH text
    std::optional<std::int32_t> band; // uCbBand selected value: 0 "DCS", 1 "PCS"
    List codingScheme;                // CbDlCs
    List cellBarring;                 // CbCellBaring
    // CbCodec: the associated value of a selected item other than the default ("AMR HR*");
    // none when the default or nothing is selected.
    std::optional<std::int32_t> codec;
    List accessMode;                  // cbAccessMode
    std::array<bool, 4> powerClass{}; // uChkPwrBand(0..3).Checked
    std::array<bool, 4> bands{};      // uchkBand(0..3).Checked ("R band" is not read)
    std::array<bool, 8> lmSlots{};    // uChkLm(0..7).Checked
    std::array<bool, 8> ncc{};        // uChkNcc(0..7).Checked
};

// What the phone reported and supports.
struct ForcingPhoneView {
    std::array<std::int32_t, 11> state{};        // c2G5FRC.State(0..10)
    std::uint8_t frequencyBandBitmap = 0;        // FRCFrequencyBandBitmap
    std::array<bool, 8> lmValid{};               // LMforcing.Forcing(slot).Valide
    std::array<std::int32_t, 8> lmLength{};      // LMforcing.Forcing(slot).CommandLength
    std::array<bool, 5> bandSupported{};         // IsBandSupported(0..4)
    bool accessModeSupported = false;            // IsSubtypeSupported(3, 10)
};

struct ForcingStep {
    enum Kind {
        SetState,          // SetState(subtype, state[, param])
        LmSlots,           // every slot's State: 1 where bit i of param is set, else 0
        SendLayerMessage,  // SendLayerMessageForcing
        Warning,           // prompt, title, OK
        Information,       // prompt, title, OK
        Question,          // prompt, title, Yes/No; Yes sends SetState(subtype, 0)
    };
    Kind kind = SetState;
    std::int32_t subtype = 0;
    std::int32_t state = 0;
    std::optional<std::int32_t> param;
    QString prompt;
    QString title;

    bool operator==(const ForcingStep&) const = default;
};

std::vector<ForcingStep> PlanForcings(const ForcingChoices& choices, const ForcingPhoneView& phone);

// Runs the steps on the forcing service; boxes go through the program's dialog service.
void RunForcingPlan(const std::vector<ForcingStep>& steps, c2G5FRC& forcing, QWidget* owner = nullptr);
