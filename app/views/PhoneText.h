#pragma once
// Texts that arrive from the phone, trimmed of blanks (decoded with FctStd::Windows1252Text).
#include <QString>
#include <QStringView>


namespace PhoneText {

// `text` without its leading and trailing blanks (spaces only: other characters are data).
QStringView TrimBlanks(QStringView text);

} // namespace PhoneText
