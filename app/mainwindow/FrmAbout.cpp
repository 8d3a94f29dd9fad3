#include "FrmAbout.h"

#include "ClsQuelmZeloConnector.h"
#include "CommonTexts.h"
#include "OleColor.h"
#include "Twips.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLibrary>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cstring>

namespace {

// An OLE colour holds blue in the higher byte and red in the lowest, the reverse of the usual RGB
// notation.
constexpr std::uint32_t kVersionColour = 0x00A6906Eu;   // red 110, green 144, blue 166
// The layout constants are in twips, 1440 to the inch: at 96 dpi the width 7950 comes to 530
// pixels.
constexpr int kWidth = 7950;
constexpr int kHeight = 4245;
constexpr int kCopyrightLeft = 75;
constexpr int kCopyrightTop = 3915;
constexpr int kCloseLeft = 6750;
constexpr int kCloseTop = 3840;
constexpr int kMargin = 120;   // "Close" and the copyright line to the box's edges and each other
// Pexl_Info gets bare pointers and no lengths, so these buffer sizes are part of the agreement
// with the library and must not be reduced on their own.
constexpr std::size_t kPexlNameSize = 20;
constexpr std::size_t kPexlVersionSize = 20;
constexpr std::size_t kPexlCommentSize = 50;

using PexlInfo = int (*)(char*, char*, char*);

// The banner along the top and the logo on the left, drawn in code.
QPixmap banner(int width, int height, const QString& product)
{
    // A new pixmap has undefined content; the gradient fill below covers all of it.
    QPixmap pixmap(width, height);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor(0, 74, 115));
    gradient.setColorAt(1, QColor(110, 144, 166));
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect(), gradient);
    QFont font(QStringLiteral("Tahoma"));
    // Half the banner's height, so the product name scales with the banner.
    font.setPixelSize(height / 2);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, product);
    return pixmap;
}

// The text broken at its blanks into lines no wider than `width` pixels (a word wider than
// that stands on a line of its own).
QString wrapped(const QString& text, const QFontMetrics& metrics, int width)
{
    // Fills each line greedily. If ten characters of equal width fit, "aaaa bbbb cccc" gives "aaaa
    // bbbb" and "cccc", since adding the third word would need fourteen. Runs of blanks shrink to
    // one.
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The test for an empty line keeps a first word that is too wide from pushing an empty
        // line out before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    // The last line is still pending when the words run out; a text without words gives an empty
    // result.
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Pads to at least two digits and does not cut longer numbers: 7 gives "07", 123 gives "123".
QString FrmAbout::Fmt2(int number)
{
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

QString FrmAbout::ComponentText(const ComponentVersion& version)
{
    if (!version)
        return QStringLiteral("not installed");
    const std::array<int, 4>& n = *version;
    return QString::number(n[0]) + QLatin1Char('.') + Fmt2(n[1]) + QLatin1Char('.') + Fmt2(n[2]) + QLatin1Char('.')
        + QString::number(n[3]);
}

// Reads up to the first zero byte, or the whole buffer when there is none, so a completely filled
// buffer needs no terminator.
QString FrmAbout::BufferText(const char* buffer, std::size_t size)
{
    const void* end = std::memchr(buffer, 0, size);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : size;
    return QString::fromLatin1(buffer, static_cast<qsizetype>(length));
}

std::optional<QString> FrmAbout::PexlDecoderVersion()
{
    // Loaded by its full path in the program's own folder, never by a bare name.
    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/libpexl.so"));
    // resolve loads the library on demand and returns null when either the file or the symbol is
    // missing; both cases end as "not installed".
    const auto info = reinterpret_cast<PexlInfo>(library.resolve("Pexl_Info"));
    if (!info)
        return std::nullopt;
    // Zeroed first, so a buffer the library leaves untouched reads as empty text.
    char name[kPexlNameSize] = {};
    char version[kPexlVersionSize] = {};
    char comment[kPexlCommentSize] = {};
    info(name, version, comment);
    return BufferText(version, sizeof version);
}

FrmAbout::ComponentVersions FrmAbout::ClientComponentVersions(ClsQuelmZeloConnector& connector)
{
    ComponentVersions versions;
    try {
        // The one query comes before the first entry is filled, so if it throws, all five
        // components stay without a version.
        const vorn::VornVersion v = connector.MyVorn().Version();
        const auto numbers = [](const vorn::VersionNumbers& n) {
            return std::array<int, 4>{n.Major, n.Minor, n.Revision, n.Build};
        };
        versions[UsbDriver] = numbers(v.UsbDriver);
        versions[VornServer] = numbers(v.Server);
        versions[VornClient] = numbers(v.Client);
        versions[FrameToolkit] = numbers(v.FrameToolkit);
        versions[FileToolkit] = numbers(v.FileToolkit);
    } catch (const std::exception&) {
        // A server that does not answer shows its components as not installed.
    }
    return versions;
}

// The connector is captured by reference, which is enough because the sources are called while the
// box is being constructed.
FrmAbout::FrmAbout(const ProgramVersion& version, ClsQuelmZeloConnector& connector, QWidget* owner)
    : FrmAbout(version, Sources{&FrmAbout::PexlDecoderVersion, [&connector] { return ClientComponentVersions(connector); }},
               owner)
{
}

FrmAbout::FrmAbout(const ProgramVersion& version, const Sources& sources, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setFixedSize(Twips::toPixelsX(kWidth), Twips::toPixelsY(kHeight));
    setAutoFillBackground(true);
    // The window takes the palette's Base colour, the background of text fields, so the read-only
    // version box blends into it.
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Base));
    setPalette(background);

    auto* top = new QLabel(this);
    top->setObjectName(QStringLiteral("ImgBanner"));
    Twips::setGeometry(top, 0, 0, kWidth, 1275);
    // The banner is drawn at the label's pixel size, so the geometry has to be set before this.
    top->setPixmap(banner(top->width(), top->height(), version.ProductName));
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("ImgLogo"));
    Twips::setGeometry(logo, 300, 1500, 3700, 2100);
    logo->setAlignment(Qt::AlignCenter);
    QFont logoFont(QStringLiteral("Tahoma"));
    logoFont.setPixelSize(48);
    logoFont.setBold(true);
    logo->setFont(logoFont);
    logo->setStyleSheet(QStringLiteral("color: %1;").arg(OleColor::toQColor(kVersionColour).name()));
    logo->setText(QStringLiteral("H4"));

    lblVersion_ = new QLabel(this);
    lblVersion_->setObjectName(QStringLiteral("LblVersion"));
    lblVersion_->move(Twips::toPixelsX(4365), Twips::toPixelsY(1500));
    QFont versionFont(QStringLiteral("Tahoma"));
    versionFont.setPointSizeF(9.75);
    versionFont.setBold(true);
    lblVersion_->setFont(versionFont);
    lblVersion_->setAttribute(Qt::WA_TranslucentBackground);

    txtVersion_ = new QPlainTextEdit(this);
    txtVersion_->setObjectName(QStringLiteral("TxtVersion"));
    Twips::setGeometry(txtVersion_, 4365, 1890, 3540, 1695);
    txtVersion_->setFrameShape(QFrame::NoFrame);
    txtVersion_->setReadOnly(true);
    QPalette text = txtVersion_->palette();
    text.setColor(QPalette::Text, OleColor::toQColor(kVersionColour));
    txtVersion_->setPalette(text);

    auto* line2 = new QFrame(this);
    line2->setObjectName(QStringLiteral("Line2"));
    line2->setGeometry(0, Twips::toPixelsY(3780), width(), 1);
    line2->setStyleSheet(QStringLiteral("background: %1;").arg(OleColor::toQColor(kVersionColour).name()));

    lblCopyright_ = new QLabel(this);
    lblCopyright_->setObjectName(QStringLiteral("LblCopyright"));
    lblCopyright_->move(Twips::toPixelsX(kCopyrightLeft), Twips::toPixelsY(kCopyrightTop));
    lblCopyright_->setTextFormat(Qt::PlainText);

    // A button with its frame, as large as its caption needs in the box's font, its right edge
    // inside the box.
    snbClose_ = new QPushButton(QStringLiteral("Close"), this);
    snbClose_->setObjectName(QStringLiteral("SNBClose"));
    snbClose_->resize(snbClose_->sizeHint());
    // The usual position is kept unless the button is too wide for it. At 96 dpi a 75-pixel button
    // would start at 450, but 530 - 8 - 75 = 447 is smaller and wins.
    snbClose_->move(std::min(Twips::toPixelsX(kCloseLeft), width() - Twips::toPixelsX(kMargin) - snbClose_->width()),
                    Twips::toPixelsY(kCloseTop));
    connect(snbClose_, &QPushButton::clicked, this, &QDialog::close);

    Form_Load(version, sources);
}

void FrmAbout::Form_Load(const ProgramVersion& version, const Sources& sources)
{
    setWindowTitle(QStringLiteral("About ") + version.ProductName);
    const QString numbers = Fmt2(version.Major) + QLatin1Char('.') + Fmt2(version.Minor) + QLatin1Char('.')
        + QString::number(version.Revision);
    lblVersion_->setText(QStringLiteral("V4.") + numbers + QLatin1Char(' ') + version.Comments);
    lblVersion_->adjustSize();
    // An empty callable counts as a source that found nothing.
    const std::optional<QString> decoder = sources.decoderVersion ? sources.decoderVersion() : std::nullopt;
    const ComponentVersions components = sources.components ? sources.components() : ComponentVersions{};
    const QStringList lines = {
        QStringLiteral("Halvex 4.") + numbers + QLatin1Char(' ') + version.Comments,
        QStringLiteral("Protocol 4.") + Fmt2(version.Major) + QLatin1Char('.') + Fmt2(version.Minor),
        QStringLiteral("Decoder version ") + decoder.value_or(QStringLiteral("not installed")),
        QStringLiteral("USB driver ") + ComponentText(components[UsbDriver]),
        QStringLiteral("Vorn server ") + ComponentText(components[VornServer]),
        QStringLiteral("Vorn client ") + ComponentText(components[VornClient]),
        QStringLiteral("Zelo frame toolkit ") + ComponentText(components[FrameToolkit]),
        QStringLiteral("Zelo file toolkit ") + ComponentText(components[FileToolkit]),
    };
    // The member keeps the lines with CR LF, while the text box gets plain line feeds.
    versionText_ = lines.join(kCrLf);
    txtVersion_->setPlainText(lines.join(QLatin1Char('\n')));
    // The copyright line in the box's font, on as many lines as the room left of "Close"
    // needs; the box grows down to hold them and the button.
    const int room = snbClose_->x() - Twips::toPixelsX(kMargin) - lblCopyright_->x();
    lblCopyright_->setText(wrapped(version.LegalCopyright, lblCopyright_->fontMetrics(), room));
    lblCopyright_->adjustSize();
    // QRect's bottom is the last row inside the rectangle, so one is added to get the first row
    // below it.
    const int bottom = std::max(lblCopyright_->geometry().bottom(), snbClose_->geometry().bottom()) + 1;
    setFixedSize(width(), std::max(height(), bottom + Twips::toPixelsY(kMargin)));
}
