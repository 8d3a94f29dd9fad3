#pragma once
// What the application objects of the connected phone (cAId2G5, cAIdDVBH) share: their
// owning phone object, and the facts their services ask of it through ApplicationLink.
#include "ApplicationLink.h"

class ClsMobile;

class MobileApplication : public ApplicationLink {
public:
    explicit MobileApplication(ClsMobile* parent) : parent_(parent) {}

    ClsMobile* Parent() const { return parent_; }
    void setParent(ClsMobile* parent) { parent_ = parent; }

    std::int32_t TSformat() const override;
    bool Virtual() const override;
    std::optional<double> StartFrameNumber() const override;

private:
    ClsMobile* parent_;
};
