/*
 * Lets the user pick an application, type, category and subtype, enter hexadecimal content and
 * send the result as a frame. The choices cascade: picking an application refills the types and
 * empties the subtypes, and picking a type refills the subtypes. RawFrameComposer supplies the
 * entries and parses the content, and CmdSend_Click hands the choices to ZeloprotService once its
 * checks hold. List order carries meaning, since a type, subtype or category goes out as its
 * index.
 */
#include "FrmMessageComposer.h"

#include "AppError.h"
#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "FctStd.h"
#include "HexValueBox.h"
#include "RawFrameComposer.h"
#include "Twips.h"
#include "WindowFactories.h"
#include "ZeloprotService.h"
#include "cOptionsMAnager.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

bool Aid4Supported(WindowHost& host)
{
    const cOptionsMAnager* options = host.Connector().AppOptions();
    // Without an options object AID4 counts as unsupported.
    return options && options->AID4Supported();
}

} // namespace

FrmMessageComposer::FrmMessageComposer(WindowHost& host, QWidget* parent)
    : QDialog(parent ? parent : host.HostWindow(),
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      host_(host)
{
    setObjectName(QStringLiteral("FrmMessageComposer"));
    setWindowTitle(QStringLiteral("Message composer"));
    setModal(false);

    auto* layout = new QGridLayout(this);
    const auto list = [this](const char* name) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->setMinimumWidth(Twips::toPixelsX(3600));
        return box;
    };
    cboAID_ = list("CboAID");
    cboType_ = list("CboType");
    cboCategory_ = list("CboCategory");
    cboSubType_ = list("CboSubType");
    hvbMessageContent_ = new HexValueBox(this, host.Clock());
    hvbMessageContent_->setObjectName(QStringLiteral("HvbMessageContent"));
    hvbMessageContent_->setMinimumSize(Twips::toPixelsX(4800), Twips::toPixelsY(795));
    cmdSend_ = new QPushButton(QStringLiteral("Send"), this);
    cmdSend_->setObjectName(QStringLiteral("CmdSend"));

    const struct {
        const char* caption;
        QWidget* control;
    } rows[] = {
        {"Application ID . . .", cboAID_},
        {"Type . . . . . . . . . .", cboType_},
        {"Category . . . . . . .", cboCategory_},
        {"Sub type . . . . . . .", cboSubType_},
    };
    int r = 0;
    for (const auto& row : rows) {
        layout->addWidget(new QLabel(QString::fromLatin1(row.caption), this), r, 0);
        layout->addWidget(row.control, r++, 1);
    }
    layout->addWidget(new QLabel(QStringLiteral("Message content"), this), r++, 0, 1, 2);
    layout->addWidget(hvbMessageContent_, r++, 0, 1, 2);
    layout->addWidget(cmdSend_, r, 1, Qt::AlignRight);
    // The dialog follows its layout's size hint, so it resizes when longer entries widen a list.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The activated signal comes from a user's choice and not from setCurrentIndex or clear, so
    // the handlers can reset lists without setting each other off.
    connect(cboAID_, &QComboBox::activated, this, [this] { CboAID_Click(); });
    connect(cboType_, &QComboBox::activated, this, [this] { CboType_Click(); });
    connect(cmdSend_, &QPushButton::clicked, this, [this] { CmdSend_Click(); });

    Form_Load();
}

void FrmMessageComposer::Form_Load()
{
    cboAID_->addItems(RawFrameComposer::ApplicationEntries(Aid4Supported(host_)));
    cboCategory_->addItems(RawFrameComposer::CategoryEntries());
    // Adding entries to an empty list selects the first; -1 undoes that, so nothing is sent that
    // the user did not choose.
    cboAID_->setCurrentIndex(-1);
    cboCategory_->setCurrentIndex(-1);
}

std::int32_t FrmMessageComposer::SelectedAID() const
{
    // The list gives a position, not an id; AIDFromIndex takes the AID4 flag because the entries
    // were built with it too.
    return FctStd::AIDFromIndex(cboAID_->currentIndex(), Aid4Supported(host_));
}

void FrmMessageComposer::CboAID_Click()
{
    cboSubType_->clear();
    cboType_->clear();
    if (cboAID_->currentIndex() < 0)
        return;
    cboType_->addItems(RawFrameComposer::TypeEntries(SelectedAID()));
    cboType_->setCurrentIndex(-1);
}

void FrmMessageComposer::CboType_Click()
{
    if (cboType_->currentIndex() < 0)
        return;
    cboSubType_->clear();
    cboSubType_->addItems(RawFrameComposer::SubtypeEntries(SelectedAID(), cboType_->currentIndex()));
    cboSubType_->setCurrentIndex(-1);
}

void FrmMessageComposer::CmdSend_Click()
{
    if (host_.Connector().State() != 1) {
        MsgBox(QStringLiteral("No mobile connected."), MsgBoxStyle::Exclamation, QString(), this);
        return;
    }
    const int category = cboCategory_->currentIndex();
    const int type = cboType_->currentIndex();
    const int subtype = cboSubType_->currentIndex();
    // The application needs no check of its own: the type list stays empty until one is picked, so
    // type would be -1. Incomplete choices end quietly, without a message.
    if (category < 0 || type < 0 || subtype < 0)
        return;
    const std::int32_t aid = SelectedAID();
    const std::optional<std::vector<std::int32_t>> content = RawFrameComposer::ContentBytes(hvbMessageContent_->Text());
    // An empty optional means the text could not be read as bytes, which is not the same as
    // content of no bytes.
    if (!content) {
        MsgBox(QStringLiteral("Check text format."), MsgBoxStyle::Exclamation, QString(), this);
        return;
    }
    // The frame's 16-bit length field cannot count more: such a frame is refused whole
    // rather than cut.
    if (content->size() > static_cast<std::size_t>(RawFrameComposer::MaxContentBytes)) {
        MsgBox(QStringLiteral("The message content is too long: a frame carries at most %1 bytes.")
                   .arg(RawFrameComposer::MaxContentBytes),
               MsgBoxStyle::Exclamation, QString(), this);
        return;
    }
    try {
        ZeloprotService::SendForced(aid, type, subtype, category, *content);
    } catch (const AppError& error) {
        // The dialog keeps its choices and content after a failed send, ready for another try.
        MsgBox(error.description(), MsgBoxStyle::Exclamation, QString(), this);
    }
}
