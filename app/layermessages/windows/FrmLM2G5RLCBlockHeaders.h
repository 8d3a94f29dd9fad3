#pragma once
// The "RLC block headers" window: every RLC/MAC block header of layer-message subtype 4,
// one row each, newest on top, in the header's colour with its direction picture. A double
// click finds the layer message of the same time in the layer-message window. The user's
// close switches subtype 4 off in the phone.
#include "ImageList.h"

#include <QPointer>
#include <QWidget>

class ClsLM2G5RLCBlockHeaders;
class QAction;
class QTableWidget;
class QToolBar;
class WindowHost;
class c2G5TRC;
class cOptionsMAnager;

class FrmLM2G5RLCBlockHeaders final : public QWidget {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;

    explicit FrmLM2G5RLCBlockHeaders(WindowHost& host, QWidget* parent = nullptr);

    // Removes every row and switches the selection highlight off.
    Q_INVOKABLE void CLear();
    QTableWidget* GrdMess() const { return grid_; }
    // The field column of a header: "TFI:", BSN and BSN2 as far as the header has them.
    template <class Header>
    static QString FieldText(const Header& header);

    void oTrace2G5_RLCBlockHeaderChange(const ClsLM2G5RLCBlockHeaders& report);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void GrdMess_DblClick();

    WindowHost& host_;
    QWidget* reBar_;
    QToolBar* tbr_;
    QTableWidget* grid_;
    ImageList Iml_;
    ImageList ImlDirection_;
    const cOptionsMAnager* options_ = nullptr;
    QPointer<c2G5TRC> trace_;
    bool layoutRestored_ = false;
};

template <class Header>
QString FrmLM2G5RLCBlockHeaders::FieldText(const Header& header)
{
    QString text;
    if constexpr (requires { header.TFI(); }) {
        text = QStringLiteral("TFI:") + header.TFI();
        if constexpr (requires { header.BSN(); })
            text += QStringLiteral(", BSN:") + header.BSN();
        if constexpr (requires { header.BSN2(); })
            text += QStringLiteral(", BSN2: ") + header.BSN2();
    }
    return text;
}
