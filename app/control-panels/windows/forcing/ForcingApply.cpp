/*
 * Turns the choices made for the phone's forcings into a list of steps, then carries that list
 * out. PlanForcings only reads its two arguments and goes through the subtypes in ascending order,
 * letting one function per section append its commands or message boxes. RunForcingPlan performs
 * the steps in that order, which matters for layer messages, whose slot states must be set before
 * the send. A refused section yields a warning in place of its command and does not stop the
 * sections after it.
 */
#include "ForcingApply.h"

#include "CommonTexts.h"
#include "DialogService.h"
#include "FctStd.h"
#include "c2G5FRC.h"
#include "cLmForcing.h"

namespace {

const QString kNotAllowed = QStringLiteral("Forcing not allowed.");
const QString kContinue = QStringLiteral("Continue ?");

// The kind is not set, so the step keeps the default of ForcingStep. An absent param differs from
// 0: RunForcingPlan then calls SetState without a third argument.
ForcingStep command(std::int32_t subtype, std::int32_t state, std::optional<std::int32_t> param = std::nullopt)
{
    ForcingStep step;
    step.subtype = subtype;
    step.state = state;
    step.param = param;
    return step;
}

ForcingStep box(ForcingStep::Kind kind, std::int32_t subtype, const QString& prompt, const QString& title)
{
    ForcingStep step;
    step.kind = kind;
    step.subtype = subtype;
    step.prompt = prompt;
    step.title = title;
    return step;
}

ForcingStep twoLines(ForcingStep::Kind kind, std::int32_t subtype, const QString& first, const QString& second,
                     const QString& title)
{
    return box(kind, subtype, first + kCrLf + second, title);
}

// The default choice of a bitmap section: a deactivation question while the phone has the
// forcing on, an information box otherwise.
ForcingStep defaultValue(std::int32_t subtype, const ForcingPhoneView& phone, const QString& question,
                         const QString& questionTitle, const QString& info, const QString& infoTitle)
{
    // The question carries the subtype because a Yes makes RunForcingPlan set that subtype's state
    // to 0. With the forcing already off there is nothing to deactivate, so the box only informs.
    if (phone.state[static_cast<std::size_t>(subtype)] != 0)
        return twoLines(ForcingStep::Question, subtype, question, kContinue, questionTitle);
    return twoLines(ForcingStep::Information, subtype, QStringLiteral("Default value."), info, infoTitle);
}

const QString kDefaultDeactivates = QStringLiteral("Use of default parameter cause forcing deactivation.");

// A list section: its warning when the text is empty or no item is selected.
void listSection(std::vector<ForcingStep>& out, std::int32_t subtype, const ForcingChoices::List& list,
                 bool valueIsState, const QString& unknown, const QString& notAllowed, const QString& title)
{
    if (list.text.isEmpty() || !list.value) {
        out.push_back(twoLines(ForcingStep::Warning, subtype, unknown, notAllowed, title));
        return;
    }
    // A selected value of 2 becomes state 2 without a parameter when valueIsState is true, and
    // state 1 with parameter 2 otherwise.
    out.push_back(valueIsState ? command(subtype, *list.value) : command(subtype, 1, *list.value));
}

// The channel of the BCCH text: decimal digits only (pasted text may hold anything else),
// plus 1024 for a PCS 1900 number of the shared range; -1 when the text names none.
std::int32_t channelOf(const ForcingChoices& choices)
{
    const QString text = choices.bcch.trimmed();
    // At most six digits keeps the number below 1000000, so toInt cannot overflow.
    if (text.isEmpty() || text.size() > 6)
        return -1;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return -1;
    const std::int32_t v = text.toInt();
    std::int32_t offset = 0;
    // Channels 512 to 810 occur in two bands, and the lowest bit of the band choice decides: 600
    // stays 600 with an even band and becomes 600 + 1024 = 1624 with an odd one. No band chosen
    // counts as 0.
    if (v > 511 && v < 811)
        offset = FctStd::ShiftLeft(choices.band.value_or(0) & 1, 10);
    return v + offset;
}

// The checks run from channel to band support to band state, and the first that fails adds its
// warning and ends the section. The later ones use the band as an index, so the test for a
// negative band has to come first.
void cellForcing(std::vector<ForcingStep>& out, const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    const QString title = QStringLiteral("Cell Forcing");
    const std::int32_t arfcn = channelOf(choices);
    const std::int32_t band = arfcn < 0 ? -1 : FctStd::BandOfARFCN(arfcn);
    if (band < 0) {
        out.push_back(twoLines(ForcingStep::Warning, 0, QStringLiteral("Unknown ARFCN."), kNotAllowed, title));
        return;
    }
    const QString name = FctStd::BandName(band);
    if (!phone.bandSupported[static_cast<std::size_t>(band)]) {
        out.push_back(twoLines(ForcingStep::Warning, 0, QStringLiteral("Band ") + name + QStringLiteral(" not supported."),
                               kNotAllowed, title));
        return;
    }
    // A set bit means the band is switched off, the same sense as in frequencyBand: a bitmap of 2
    // refuses channels of band 1. This tests what the phone has now, not the band choices that may
    // be in the same plan.
    if (phone.state[c2G5FRC::FrequencyBand] != 0 && band < 8 && (phone.frequencyBandBitmap >> band & 1)) {
        out.push_back(twoLines(ForcingStep::Warning, 0, QStringLiteral("Band ") + name + QStringLiteral(" deactivated."),
                               kNotAllowed, title));
        return;
    }
    out.push_back(command(0, 1, arfcn));
}

void powerClass(std::vector<ForcingStep>& out, const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    std::int32_t bitmap = 0;
    // Ticks on unsupported bands are dropped. Bands 0 and 2 give 1 + 4 = 5, which travels as the
    // state of the command, without a parameter.
    for (std::size_t i = 0; i < 4; ++i)
        if (phone.bandSupported[i] && choices.powerClass[i])
            bitmap |= 1 << i;
    if (bitmap != 0) {
        out.push_back(command(5, bitmap));
        return;
    }
    const QString title = QStringLiteral("Power class deactivation");
    // "paramater": the box's text as users know it.
    out.push_back(defaultValue(5, phone, QStringLiteral("Use of default paramater cause forcing deactivation."), title,
                               QStringLiteral("No forcing activated."), title));
}

void frequencyBand(std::vector<ForcingStep>& out, const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    std::int32_t supported = 0;
    std::int32_t off = 0;
    // Collects the supported bands that are not ticked, so the command names what to switch off.
    // With four supported bands and only band 1 unticked, off is 2.
    for (std::size_t i = 0; i < 4; ++i)
        if (phone.bandSupported[i]) {
            supported |= 1 << i;
            if (!choices.bands[i])
                off |= 1 << i;
        }
    const QString title = QStringLiteral("Forcing band deactivation");
    // Without the test against 0, a phone with no supported band would have off equal to supported
    // and get this warning instead of the default-value box.
    if (off != 0 && off == supported)
        out.push_back(box(ForcingStep::Warning, 6, QStringLiteral("All frequency band deactivation is not allowed."), title));
    else if (off != 0)
        out.push_back(command(6, off));
    else
        out.push_back(defaultValue(6, phone, kDefaultDeactivates, title, QStringLiteral("All Band activated."),
                                   QStringLiteral("Frequency Band deactivation")));
}

void layerMessage(std::vector<ForcingStep>& out, const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    bool ok = true;
    std::int32_t active = 0;
    std::int32_t length = 0;
    // One invalid ticked slot refuses the whole command. With no slot ticked, ok stays true and
    // length 0, so the send step still follows.
    for (std::size_t j = 0; j < 8; ++j)
        if (choices.lmSlots[j]) {
            active |= 1 << j;
            ok = ok && phone.lmValid[j];
            length += phone.lmLength[j];
        }
    ForcingStep slotStates;
    slotStates.kind = ForcingStep::LmSlots;
    slotStates.subtype = 7;
    slotStates.param = active;
    // Added before the checks, so the slots take their new states even when a warning replaces the
    // send. Slots 0 and 3 give a param of 9, which RunForcingPlan takes apart again.
    out.push_back(slotStates);
    // "messsage": the box's text as users know it.
    const QString notAllowed = QStringLiteral("Layer messsage forcing not allowed.");
    const QString title = QStringLiteral("Layer message forcing");
    if (!ok) {
        out.push_back(twoLines(ForcingStep::Warning, 7, QStringLiteral("Unknown forcing parameter."), notAllowed, title));
    } else if (length > cLmForcing::MaxCommandLength) {
        // The command counts the slots' bytes in one byte.
        out.push_back(twoLines(ForcingStep::Warning, 7,
                               QStringLiteral("The checked forcings take %1 bytes, one command carries at most %2.")
                                   .arg(length)
                                   .arg(cLmForcing::MaxCommandLength),
                               notAllowed, title));
    } else {
        ForcingStep send;
        send.kind = ForcingStep::SendLayerMessage;
        send.subtype = 7;
        out.push_back(send);
    }
}

void voiceCodec(std::vector<ForcingStep>& out, const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    // Tests whether a codec was chosen, not its number, so codec 0 is a valid choice; only an
    // empty choice means the default.
    if (choices.codec) {
        out.push_back(command(8, 1, *choices.codec));
        return;
    }
    out.push_back(defaultValue(8, phone, kDefaultDeactivates, QStringLiteral("Forcing voice codec deactivation"),
                               QStringLiteral("All codec allowed."), QStringLiteral("Voice codec")));
}

void ncc(std::vector<ForcingStep>& out, const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    std::int32_t bitmap = 0;
    // The bits mark the unticked entries: with only entry 0 ticked the bitmap is 254. It goes out
    // as the parameter with state 1, unlike the frequency bands, whose bitmap is the state itself.
    for (std::size_t j = 0; j < 8; ++j)
        if (!choices.ncc[j])
            bitmap |= 1 << j;
    const QString title = QStringLiteral("Forcing NCC deactivation");
    if (bitmap == 0)
        out.push_back(defaultValue(9, phone, kDefaultDeactivates, title, QStringLiteral("All NCC activated."), title));
    else if (bitmap == 255)
        out.push_back(box(ForcingStep::Warning, 9, QStringLiteral("All NCC deactivation is not allowed."), title));
    else
        out.push_back(command(9, 1, bitmap));
}

} // namespace

std::vector<ForcingStep> PlanForcings(const ForcingChoices& choices, const ForcingPhoneView& phone)
{
    std::vector<ForcingStep> out;
    for (std::int32_t i = 0; i < c2G5FRC::SubtypeCount; ++i) {
        const bool checked = choices.checked[static_cast<std::size_t>(i)];
        // Unticking a forcing that is on sends state 0; unticked and already off adds nothing. A
        // ticked section is planned again even if the phone already has it on.
        if (phone.state[static_cast<std::size_t>(i)] != 0 && !checked) {
            out.push_back(command(i, 0));
            continue;
        }
        if (!checked)
            continue;
        switch (i) {
        case c2G5FRC::CellForcing: cellForcing(out, choices, phone); break;
        case c2G5FRC::CellLock:
        case c2G5FRC::PathLoss: out.push_back(command(i, 1)); break;
        case c2G5FRC::CodingScheme:
            listSection(out, i, choices.codingScheme, false, QStringLiteral("Unknown coding scheme."),
                        QStringLiteral("Downlink coding scheme forcing not allowed."), QStringLiteral("Downlink Coding scheme forcing"));
            break;
        case c2G5FRC::CellBarring:
            listSection(out, i, choices.cellBarring, true, QStringLiteral("Unknown camping mode."),
                        QStringLiteral("Cell bar forcing not allowed."), QStringLiteral("Cell bar forcing"));
            break;
        case c2G5FRC::PowerClass: powerClass(out, choices, phone); break;
        case c2G5FRC::FrequencyBand: frequencyBand(out, choices, phone); break;
        case c2G5FRC::LayerMessage: layerMessage(out, choices, phone); break;
        case c2G5FRC::VoiceCodec: voiceCodec(out, choices, phone); break;
        case c2G5FRC::Ncc: ncc(out, choices, phone); break;
        case c2G5FRC::AccessMode:
            // Where the phone lacks access mode, a ticked section is passed over without a
            // warning.
            if (phone.accessModeSupported)
                listSection(out, i, choices.accessMode, false, QStringLiteral("Unknown access mode."),
                            QStringLiteral("Access mode forcing not allowed."), QStringLiteral("Access mode"));
            break;
        }
    }
    return out;
}

void RunForcingPlan(const std::vector<ForcingStep>& steps, c2G5FRC& forcing, QWidget* owner)
{
    // The plan is fixed beforehand, so neither an answer nor a state changed by an earlier step
    // alters the later steps. Each message box holds up the steps behind it until it is closed.
    for (const ForcingStep& step : steps) {
        switch (step.kind) {
        case ForcingStep::SetState:
            if (step.param)
                forcing.SetState(step.subtype, step.state, *step.param);
            else
                forcing.SetState(step.subtype, step.state);
            break;
        case ForcingStep::LmSlots:
            // Writes each of the eight slots, so those without a bit are switched off. A param of
            // 9 gives 1 to slots 0 and 3 and 0 to the others; a slot without a forcing is skipped.
            for (std::int32_t slot = 0; slot < 8; ++slot)
                if (cLmForcing* lm = forcing.LMforcing().Forcing(slot))
                    lm->setState(step.param.value_or(0) >> slot & 1);
            break;
        case ForcingStep::SendLayerMessage: forcing.SendLayerMessageForcing(); break;
        case ForcingStep::Warning:
        case ForcingStep::Information:
            MsgBox(step.prompt, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, step.title, owner);
            break;
        case ForcingStep::Question:
            // Any answer but Yes leaves the forcing as it is on the phone.
            if (MsgBox(step.prompt, MsgBoxStyle::Question | MsgBoxStyle::YesNo, step.title, owner) == MsgBoxAnswer::Yes)
                forcing.SetState(step.subtype, 0);
            break;
        }
    }
}
