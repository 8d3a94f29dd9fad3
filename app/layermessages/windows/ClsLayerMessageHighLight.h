#pragma once
// The highlight rule of the layer-message window: a message type containing Expression is
// listed in ForeColor on Backcolor. Plain stored values; an empty expression highlights nothing.
#include <QString>

#include <cstdint>

class ClsLayerMessageHighLight {
public:
    const QString& Expression() const { return expression_; }
    void setExpression(const QString& sNewExpression) { expression_ = sNewExpression; }
    std::uint32_t Backcolor() const { return backColor_; }
    void setBackcolor(std::uint32_t lNewColor) { backColor_ = lNewColor; }
    std::uint32_t ForeColor() const { return foreColor_; }
    void setForeColor(std::uint32_t lNewColor) { foreColor_ = lNewColor; }

    // True when the message type contains the expression (exact, case-sensitive).
    bool Matches(const QString& messageType) const
    {
        return !expression_.isEmpty() && messageType.contains(expression_, Qt::CaseSensitive);
    }

private:
    QString expression_;
    std::uint32_t backColor_ = 0;
    std::uint32_t foreColor_ = 0;
};
