#pragma once
// The 16 by 16 pixel pictures of the owner-drawn controls, drawn in code.
//
// Tick boxes (image check box, check section, and the tree and lists that show the two
// marks of a tick box): "CaseBlanche" a 13 px box with a dark blue border (0, 74, 115) and
// a fill shading from light grey to white, "CaseVerte" the same shading from green to pale
// green, "CaseDisabled" a grey border around a flat light grey fill; "Coche" a black tick and
// "CocheGrise" a grey tick, both on a transparent background to be laid over a box.
//
// Drop button: "Enabled" and "Disabled", 16 by 16 pixels.
//
// Option marks: "Off", "On", "OffDisabled", "OnDisabled", "OffWithFocus", "OnWithFocus", a
// round mark about 11 px across.
#include "ImageList.h"

namespace ControlPictures {

// Fills a list with "Coche", "CocheGrise", "CaseBlanche", "CaseDisabled", "CaseVerte".
void AddTickBoxPictures(ImageList& list);
// Fills the side toolbox's list, in its order: "CocheGrise", "Coche", "CaseBlanche",
// "CaseGrise" (the box shading from mid to light grey), "CaseVerte", "CaseDisabled" and
// "CocheVerte" (a green tick).
void AddToolboxPictures(ImageList& list);
// Fills a list with "Enabled" and "Disabled", the drop button of the grid combo: a light
// face with a black (enabled) or grey (disabled) downward arrow.
void AddDropButtonPictures(ImageList& list);
// Fills a list with "On", "Off", "OffDisabled", "OnDisabled", "OffWithFocus", "OnWithFocus".
void AddOptionPictures(ImageList& list);

// A command's picture: a tile of `colour` with rounded corners and a short white mark on it.
QPixmap Tile(QRgb colour, const char* mark);
// Fills a list with the TV's state, "TvOff" (a grey tile) and "TvOn" (a green one), shown
// alike by the main toolbar's TV button and the TV controller's window.
void AddTvPictures(ImageList& list);

// Colours the pictures are made of.
constexpr QRgb BoxBorder = 0xFF004A73;          // RGB 0, 74, 115
constexpr QRgb DisabledBorder = 0xFF808080;
constexpr QRgb DisabledFill = 0xFFDADADA;       // RGB 218, 218, 218
constexpr QRgb GreyTick = 0xFF868686;           // RGB 134, 134, 134
constexpr QRgb DropButtonFace = 0xFFECE9D8;
constexpr QRgb DropButtonBorder = 0xFF7F9DB9;

} // namespace ControlPictures
