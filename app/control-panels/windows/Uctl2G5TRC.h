#pragma once
// The trace-configuration panel of the side toolbox: a tree of tick boxes of every trace type
// and subtype the connected phone declares, the "Send" and "Save" buttons and the list of the
// saved configurations.
//
// Each node shows two marks: the colour of its box follows what the phone last reported as
// active ("CaseBlanche" white, "CaseVerte" green, "CaseGrise" grey for a higher node whose
// children differ), and the tick over the box is the user's selection for the next "Send"
// ("Coche" black, "CocheGrise" grey on a higher node some of whose children are ticked).
// A click changes only the ticks; the phone changes only through "Send", a chosen saved
// configuration and the default configuration; the boxes change only when the phone reports
// a configuration, and such a report replaces the ticks of that one type.
//
// Node keys: "Traces" (the root), "2G5" (only when the phone has DVB-H), "2G5Type"t,
// "2G5subtype"ts, "DVB-H", "DVB-HType7", "DVB-Hsubtype7"s, with t and s in decimal.
//
// The main window calls BuildTraceConfigTree when the phone's capabilities allow tracing,
// BuildDVBHTraceTree when the DVB-H capabilities arrive, ClearTraceConfigTree at the
// connection reset and FillTraceConfigList when the options have been saved.
#include "FrmTraceConfigSave.h"
#include "ImageList.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class ClsMobile;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class UctlGridCombo;
class UserParamAccess;
class WindowHost;

class Uctl2G5TRC : public QWidget {
    Q_OBJECT
public:
    Uctl2G5TRC(WindowHost& host, std::unique_ptr<UserParamAccess> settings, QWidget* parent = nullptr);
    ~Uctl2G5TRC() override;

    // Builds the tree from the 2G/2.5G capabilities, refills the list and sends the default
    // configuration.
    Q_INVOKABLE void BuildTraceConfigTree();
    // Adds (or rebuilds) the DVB-H branch from the DVB-H capabilities.
    Q_INVOKABLE void BuildDVBHTraceTree();
    Q_INVOKABLE void ClearTraceConfigTree();
    // Refills the list of saved configurations from the "TraceConfig" folder.
    Q_INVOKABLE void FillTraceConfigList();

    void LoadDefaultTraceConfig();
    // One bitmap per type node, sent where it differs from what the phone last reported.
    void SendTraceConfiguration();

    void tvwTraceConfig_NodeClick(QTreeWidgetItem* Node);
    void SNBTrcSend_Click();
    void SNBSaveTraceConfig_Click();
    void UctlCbTraceConfig_Click();
    void ObjMobile_TraceConfigSaved(const QString& ConfigName);
    void oTrace2G5_ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap);
    void oTraceDVBH_ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap);

    bool TraceTreeBuilt() const { return traceTreeBuilt_; }
    // The node of that key, null when there is none.
    QTreeWidgetItem* Node(const QString& key) const;
    // A node's marks: its base box ("CaseBlanche", "CaseVerte", "CaseGrise"), its tick, the
    // key of the picture it shows (its Tag, or its own key for a box with a tick drawn over
    // it) and the tick drawn ("Coche", "CocheGrise" or "").
    static QString NodeTag(const QTreeWidgetItem* node);
    static bool NodeTicked(const QTreeWidgetItem* node);
    static QString NodeImage(const QTreeWidgetItem* node);
    static QString NodeOverlay(const QTreeWidgetItem* node);
    static QString NodeKey(const QTreeWidgetItem* node);
    // The number a node key stands for (type or subtype); -1 when it is not entered.
    std::int32_t TraceNodeCode(const QString& key) const { return traceNodeCodes_.value(key, -1); }

    QTreeWidget* tvwTraceConfig() const { return tree_; }
    UctlGridCombo* UctlCbTraceConfig() const { return combo_; }
    // The save dialog while it is open, null otherwise.
    FrmTraceConfigSave* SaveDialog() const { return saveDialog_; }

    // The width that shows every node of the tree whole that its expanded parents show, with
    // the margins either side; the toolbox gives the panel at least this width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text);
    QTreeWidgetItem* addTypeNode(QTreeWidgetItem* parent, const QString& key, const QString& text, std::int32_t type);
    void enterCode(const QString& key, std::int32_t value);
    void PropagateNodeCheck(QTreeWidgetItem* node);
    void SetNodeImage(QTreeWidgetItem* node);
    void UpdateParentNodeImage(QTreeWidgetItem* node);
    void showPicture(QTreeWidgetItem* node, const QString& overlay);
    void applyReport(const QString& typeKey, std::int32_t bitmap);
    // The bitmap of the ticked subtypes under a type node.
    std::int32_t tickedBitmap(const QTreeWidgetItem* typeNode) const;
    // Follows the connected phone's trace services and saved-configuration event.
    void bindPhone();
    void bindDVBHTrace();
    ClsMobile* phone() const;
    // Sends the file of a listed (or named) configuration; false when it was refused.
    bool loadConfiguration(const QString& path);
    QString listedPath(const QString& folder, const QString& name) const;

    WindowHost& host_;
    std::unique_ptr<UserParamAccess> settings_;
    QToolButton* send_;
    QToolButton* save_;
    UctlGridCombo* combo_;
    QTreeWidget* tree_;
    ImageList iml_;
    QHash<QString, std::int32_t> traceNodeCodes_;
    // The file each listed name stands for.
    QHash<QString, QString> listedFiles_;
    bool traceTreeBuilt_ = false;
    QPointer<ClsMobile> boundPhone_;
    std::vector<QMetaObject::Connection> phoneLinks_;
    QMetaObject::Connection dvbhLink_;
    QPointer<FrmTraceConfigSave> saveDialog_;
};
