#pragma once
// The program's settings: built-in defaults, the values stored under the program key, the
// user parameter folder and its subfolders, and what the command line gives. Setters change the
// object only; Save writes everything back.
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

class cOptionsMAnager : public QObject {
    Q_OBJECT
public:
    static constexpr int LMColorCount = 10;
    static constexpr int L1NeighborCount = 6;
    static constexpr int ToolboxCount = 3;

    // Kinds of BuildUserParamPath.
    enum UserParamKind : std::int32_t { FreqSet = 0, TraceConfig = 1, LMForcing = 2 };

    // `arguments`: the program's arguments without its own name, one word each.
    explicit cOptionsMAnager(const QStringList& arguments = {}, QObject* parent = nullptr);

    bool Autoconnect() const { return autoconnect_; }
    void setAutoconnect(bool on) { autoconnect_ = on; }
    QString DefaultTraceConfig() const { return defaultTraceConfig_; }
    void setDefaultTraceConfig(const QString& name) { defaultTraceConfig_ = name; }
    // 0 none, 1 trace, 2 forcing, 3 scanning.
    std::int32_t DefaultToolboxPanel() const { return defaultPanel_; }
    void setDefaultToolboxPanel(std::int32_t panel) { defaultPanel_ = panel; }
    bool TSinMS() const { return tsInMs_; }
    void setTSinMS(bool on) { tsInMs_ = on; }
    bool AudioEnabled() const { return audioEnabled_; }
    // Raises AudioModeChange every time, changed or not.
    void setAudioEnabled(bool on);

    // Colours are 0x00BBGGRR.
    std::int32_t L1RxQualSubColor() const { return l1RxQualSub_; }
    void setL1RxQualSubColor(std::int32_t colour) { l1RxQualSub_ = colour; }
    std::int32_t DefaultL1RxQualSubColor() const;
    std::int32_t L1RxLevelSubColor() const { return l1RxLevelSub_; }
    void setL1RxLevelSubColor(std::int32_t colour) { l1RxLevelSub_ = colour; }
    std::int32_t DefaultL1RxLevelSubColor() const;
    std::int32_t L1ServingColor() const { return l1Colors_[0]; }
    void setL1ServingColor(std::int32_t colour) { l1Colors_[0] = colour; }
    std::int32_t DefaultL1ServingColor() const;
    // index 0 (the serving cell, same as L1ServingColor) to 6.
    std::int32_t L1NeighborColor(int index) const;
    void setL1NeighborColor(int index, std::int32_t colour);
    std::int32_t DefaultL1NeighborColor(int index) const;

    QString StartFile() const { return startFile_; }
    QString DefaultTraceFilePath() const { return defaultTraceFilePath_; }
    void setDefaultTraceFilePath(const QString& folder) { defaultTraceFilePath_ = folder; }

    // subtype 0 to 9.
    std::int32_t LMColor(int subtype) const;
    void setLMColor(int subtype, std::int32_t colour);
    std::int32_t DefaultLMColor(int subtype) const;

    // Bits of the column masks, column 0 to 31.
    bool LMColVisible(int column) const;
    void setLMColVisible(int column, bool visible);
    bool L1ColVisible(int column) const;
    void setL1ColVisible(int column, bool visible);

    // toolbox 0 (trace selection), 1 (forcing), 2 (scanning).
    bool ToolBoxVisible(int toolbox) const;
    void setToolBoxVisible(int toolbox, bool visible);

    QString UserParamPath() const { return userParamPath_; }
    void setUserParamPath(const QString& folder) { userParamPath_ = folder; }

    // Reads every stored setting.
    void load();
    // Writes every setting, then raises Updated.
    void Save();
    // 0 and path = the subfolder of `kind` when the user parameter folder exists; -1 and
    // path = the user parameter folder otherwise. Creates nothing.
    std::int32_t BuildUserParamPath(std::int32_t kind, QString& path) const;
    // Before a save into the subfolder of `kind` of an existing user parameter folder: makes
    // the subfolder when it is missing. Empty when it is there; otherwise why it is not, for
    // the save's message ("cannot create the folder ...: Permission denied"). Never makes the
    // user parameter folder itself.
    QString PrepareUserParamFolder(std::int32_t kind) const;
    // Start file and switches from the program's arguments, one word each.
    void AnalyseCdeLine(const QStringList& words);
    bool AID4Supported() const { return aid4Supported_; }

signals:
    void Updated();         // event 1
    void AudioModeChange(); // event 2

private:
    void CreateUserParamSubfolders() const;

    QString defaultTraceFilePath_;
    QString userParamPath_;
    bool tsInMs_ = false;
    bool autoconnect_ = false;
    bool audioEnabled_ = false;
    bool aid4Supported_ = false;
    QString startFile_;
    std::array<std::int32_t, ToolboxCount> toolboxes_{};
    std::int32_t defaultPanel_ = 0;
    QString defaultTraceConfig_;
    std::array<std::int32_t, LMColorCount> lmColors_{};
    std::int32_t lmColumns_ = 0;
    std::array<std::int32_t, 1 + L1NeighborCount> l1Colors_{};
    std::int32_t l1RxQualSub_ = 0;
    std::int32_t l1RxLevelSub_ = 0;
    std::int32_t l1Columns_ = 0;
};
