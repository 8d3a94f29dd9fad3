#pragma once
// The About box: the program's version and the versions of the parts it works with (the
// protocol level, the message decoding library, the USB driver, the connector server and
// client, the frame and file toolkits). The texts are gathered once, when the box is made.
#include "ProgramVersion.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class ClsQuelmZeloConnector;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class FrmAbout : public QDialog {
    Q_OBJECT
public:
    // The four numbers of a component's version; nullopt when the component is not there.
    using ComponentVersion = std::optional<std::array<int, 4>>;
    enum Component { UsbDriver, VornServer, VornClient, FrameToolkit, FileToolkit, ComponentCount };
    using ComponentVersions = std::array<ComponentVersion, ComponentCount>;

    // Where the box takes the versions it shows besides the program's own.
    struct Sources {
        // The decoder version text, nullopt when the decoding library cannot be called.
        std::function<std::optional<QString>()> decoderVersion;
        std::function<ComponentVersions()> components;
    };

    // Reads the decoder's version from the decoding library beside the program, and the
    // components' versions from the connector's client.
    FrmAbout(const ProgramVersion& version, ClsQuelmZeloConnector& connector, QWidget* owner);
    FrmAbout(const ProgramVersion& version, const Sources& sources, QWidget* owner);

    QLabel* LblVersion() const { return lblVersion_; }
    QLabel* LblCopyright() const { return lblCopyright_; }
    QPushButton* SNBClose() const { return snbClose_; }
    // The eight version lines, joined by CR LF.
    QString VersionText() const { return versionText_; }

    // A number with at least two digits: 8 reads "08".
    static QString Fmt2(int number);
    // "3.01.07.20": the major number plainly, the next two with two digits, the last plainly.
    static QString ComponentText(const ComponentVersion& version);
    // The text of a buffer filled by the decoding library: up to its first zero, never past
    // its size.
    static QString BufferText(const char* buffer, std::size_t size);
    // The decoder version from "libpexl.so" in the program's folder.
    static std::optional<QString> PexlDecoderVersion();
    // The five versions the connector's client reports; all missing when its server does not
    // answer.
    static ComponentVersions ClientComponentVersions(ClsQuelmZeloConnector& connector);

private:
    void Form_Load(const ProgramVersion& version, const Sources& sources);

    QLabel* lblVersion_;
    QPlainTextEdit* txtVersion_;
    QLabel* lblCopyright_;
    QPushButton* snbClose_;
    QString versionText_;
};
