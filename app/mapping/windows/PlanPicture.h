#pragma once
// Reading a floor-plan picture for the mapping window. The picture is read whole, in the pixel
// format its file declares (a 1-bit scan stays one bit a pixel), when that takes at most
// kPlanMegabytes; a bigger one, or a file that is no picture of a kind the program reads, is
// refused with the reason. The image reader's own limit (which reckons every picture at four
// bytes a pixel) is lifted for that one read only, so that a large scan of few colours loads.
#include <QImage>
#include <QString>

namespace PlanPicture {

inline constexpr int kPlanMegabytes = 256;

struct Read {
    QImage image;     // null when refused
    QString problem;  // why it was refused, in a sentence part: "its 50000 x 50000 pixels ..."
};

Read Load(const QString& path);

} // namespace PlanPicture
