/*
 * Builds each picture once, as a finished pixmap, and adds it to the image list under its key.
 * AddTo first settles which icon theme is in force, then walks the table: a row that names a theme
 * icon tries the theme, and a row without one, or whose icon cannot be had, is drawn from its
 * shape and colour. The television pictures come last, from ControlPictures. Pixmaps need a
 * running QGuiApplication, so the list can only be filled after that exists.
 */
#include "ToolbarPictures.h"

#include "ControlPictures.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace ToolbarPictures {

namespace {

enum class Shape { Tile, Play, Pause, Stop, Step, Dot, Folder };

struct Picture {
    const char* key;
    // Alpha is the top byte, so 0xFF there makes the colour opaque.
    QRgb colour;
    Shape shape;
    const char* mark;   // text on a tile
    const char* themeIcon = nullptr;   // the freedesktop icon that says the same, when there is one
};

// Rows that leave out the last value get a null themeIcon and are always drawn. StartNewRecord and
// Recording name the same theme icon, so they differ only when drawn, by their shade of red.
constexpr Picture kPictures[] = {
    {"Connect", 0xFF2E8B57, Shape::Tile, "C", "network-wired"},
    {"Disconnect", 0xFFB22222, Shape::Tile, "D", "network-offline"},
    {"Unfrozen", 0xFF4682B4, Shape::Tile, "F"},
    {"Frozen", 0xFF1E90FF, Shape::Tile, "*"},
    {"Storage", 0xFF8B6914, Shape::Tile, "S"},
    {"Mapping", 0xFF6B8E23, Shape::Tile, "M"},
    {"Config", 0xFF483D8B, Shape::Tile, "T", "preferences-system"},
    {"Forcing", 0xFFCD5C00, Shape::Tile, "Fo"},
    {"Scanning", 0xFF008B8B, Shape::Tile, "Sc"},
    {"RAU", 0xFF556B2F, Shape::Tile, "R"},
    {"LAU", 0xFF2F4F4F, Shape::Tile, "L"},
    {"MIS", 0xFF00509E, Shape::Tile, "i"},
    {"StartNewRecord", 0xFFC00000, Shape::Dot, "", "media-record"},
    {"Open", 0xFFDAA520, Shape::Folder, "", "document-open"},
    {"Play", 0xFF008000, Shape::Play, "", "media-playback-start"},
    {"Pause", 0xFF00008B, Shape::Pause, "", "media-playback-pause"},
    {"Stop", 0xFF8B0000, Shape::Stop, "", "media-playback-stop"},
    {"GetNextFrame", 0xFF00008B, Shape::Step, ""},
    {"AudioOff", 0xFF808080, Shape::Tile, "A"},
    {"AudioOn", 0xFF008000, Shape::Tile, "A"},
    {"ToFile", 0xFF8B4513, Shape::Folder, ""},
    {"ToMobile", 0xFF2E8B57, Shape::Tile, "Z"},
    {"Recording", 0xFFFF0000, Shape::Dot, "", "media-record"},
    {"StatusPlay", 0xFF008000, Shape::Play, ""},
    {"StatusPause", 0xFF00008B, Shape::Pause, ""},
    {"StatusStop", 0xFF8B0000, Shape::Stop, ""},
};

QPixmap draw(const Picture& p)
{
    // Tiles are drawn elsewhere and leave here; only the other shapes use the canvas below, and
    // the mark is ignored for them.
    if (p.shape == Shape::Tile)
        return ControlPictures::Tile(p.colour, p.mark);
    QPixmap pixmap(16, 16);
    // A new pixmap's contents are undefined until filled, and the shapes leave much of it
    // uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(p.colour);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    switch (p.shape) {
    case Shape::Tile:
        break;   // drawn above
    case Shape::Play:
        painter.drawPolygon(QPolygonF({{3, 2}, {14, 8}, {3, 14}}));
        break;
    case Shape::Pause:
        painter.drawRect(QRectF(3, 2, 4, 12));
        painter.drawRect(QRectF(9, 2, 4, 12));
        break;
    case Shape::Stop:
        painter.drawRect(QRectF(3, 3, 10, 10));
        break;
    case Shape::Step:
        painter.drawPolygon(QPolygonF({{2, 2}, {10, 8}, {2, 14}}));
        painter.drawRect(QRectF(11, 2, 3, 12));
        break;
    case Shape::Dot:
        painter.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case Shape::Folder: {
        QPainterPath path;
        path.moveTo(1, 4);
        path.lineTo(6, 4);
        path.lineTo(8, 6);
        path.lineTo(15, 6);
        path.lineTo(15, 14);
        path.lineTo(1, 14);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    }
    return pixmap;
}

// Where the platform names no icon theme (a bare X server, offscreen), the system's icons
// are looked up in the Adwaita theme.
void useSystemIconTheme()
{
    // Qt's hicolor is only the common fallback theme, so it counts as no theme named. Any other
    // name is kept, and the search paths stay untouched.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QStringLiteral("hicolor"))
        return;
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // These are the directories the XDG specification gives for an unset or empty variable.
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    // Added after the existing paths and only when absent, so a directory listed twice is searched
    // once: /usr/share becomes /usr/share/icons.
    for (const QString& dir : dataDirs)
        if (!paths.contains(dir + QStringLiteral("/icons")))
            paths << dir + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// The theme's icon at 16 pixels when the theme has it, else our own picture.
QPixmap picture(const Picture& p)
{
    if (p.themeIcon) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(p.themeIcon));
        // An icon may exist yet yield no pixmap at this size, so both are tested. Play, for
        // example, asks for media-playback-start and falls back to the green triangle if either is
        // null.
        const QPixmap themed = icon.isNull() ? QPixmap() : icon.pixmap(16, 16);
        if (!themed.isNull())
            return themed;
    }
    return draw(p);
}

} // namespace

void AddTo(ImageList& list)
{
    // Must come before the loop, since picture() looks its icons up at once; a theme set later
    // would not change pixmaps already in the list. The theme name and paths are application-wide,
    // so other theme icons follow them too.
    useSystemIconTheme();
    for (const Picture& p : kPictures)
        list.Add(QString::fromLatin1(p.key), picture(p));
    ControlPictures::AddTvPictures(list);
}

} // namespace ToolbarPictures
