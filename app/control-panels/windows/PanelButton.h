#pragma once
// The flat buttons of the side-toolbox panels: a caption beside a small picture, raised only
// under the pointer. The picture comes from the icon theme when it has one, else it is drawn.
#include <QString>

class QToolButton;
class QWidget;

enum class PanelPicture { None, Send, Save, Stop };

QToolButton* PanelButton(QWidget* parent, const QString& name, const QString& caption, PanelPicture picture);
