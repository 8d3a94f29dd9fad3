// Texts fitted to the font in use on controls that only come into view later (tab pages)
// and on controls measured beyond Qt's labels, boxes and buttons: combo boxes and the
// program's own captioned controls.
#include "ControlTestSupport.h"
#include "TextFit.h"
#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlOption.h"
#include "UctlTab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const QString kLong = QStringLiteral("A text far longer than its box was drawn for");

// A window with room to the right of what it holds.
std::unique_ptr<QWidget> window()
{
    auto w = std::make_unique<QWidget>();
    w->resize(900, 300);
    return w;
}

std::string misfitText(const QWidget& root)
{
    return TextFit::Misfits(&root).join('\n').toStdString();
}

QLabel* placedLabel(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Label"));
    label->setGeometry(geometry);
    return label;
}

struct ComboCase {
    const char* name;
    bool longItemCurrent;   // else a short item is current and the long one only listed
};

class ComboText : public ::testing::TestWithParam<ComboCase> {};

TEST_P(ComboText, IsMeasuredByItsWidestItemAndGrowsToIt)
{
    auto root = window();
    auto* combo = new QComboBox(root.get());
    combo->setObjectName(QStringLiteral("Combo"));
    combo->addItems({QStringLiteral("Off"), kLong});
    combo->setCurrentIndex(GetParam().longItemCurrent ? 1 : 0);
    combo->setGeometry(10, 10, 80, 24);
    root->show();

    EXPECT_THAT(misfitText(*root), HasSubstr("Combo"));
    TextFit::Fit(root.get());
    EXPECT_THAT(TextFit::Misfits(root.get()), IsEmpty());
    EXPECT_GT(combo->width(), combo->fontMetrics().horizontalAdvance(kLong));
    EXPECT_EQ(combo->x(), 10);
}

INSTANTIATE_TEST_SUITE_P(TextFit, ComboText,
                         ::testing::Values(ComboCase{"CurrentItem", true}, ComboCase{"ListedItem", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextFit, ComboBoxThatCannotGrowTakesASmallerFont)
{
    auto root = window();
    auto* combo = new QComboBox(root.get());
    combo->setObjectName(QStringLiteral("Combo"));
    combo->addItem(QStringLiteral("10 (4+2 max=5)"));
    const int need = combo->fontMetrics().horizontalAdvance(combo->itemText(0));
    root->resize(need + 20, 60);
    combo->setGeometry(0, 0, root->width(), 24);
    root->show();
    const qreal size = combo->font().pointSizeF();

    TextFit::Fit(root.get());
    EXPECT_THAT(TextFit::Misfits(root.get()), IsEmpty());
    EXPECT_LT(combo->font().pointSizeF(), size);
}

// The program's captioned controls, each made with a long caption.
struct CaptionCase {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
};

class OwnControlCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(OwnControlCaption, RunningIntoALabelIsFoundAndMended)
{
    auto root = window();
    QWidget* control = GetParam().make(root.get());
    control->setObjectName(QStringLiteral("Control"));
    control->move(10, 10);
    // The control sizes itself to its caption; a label placed at the design place in a
    // narrower font meets it.
    const int end = control->geometry().right();
    placedLabel(root.get(), QStringLiteral("Next"), QRect(end - 20, 10, 60, 20));
    root->show();

    EXPECT_THAT(misfitText(*root), HasSubstr("runs into"));
    TextFit::Fit(root.get());
    EXPECT_THAT(TextFit::Misfits(root.get()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    TextFit, OwnControlCaption,
    ::testing::Values(CaptionCase{"Option",
                                  [](QWidget* parent) {
                                      auto* c = new UctlOption(parent);
                                      c->setCaption(kLong);
                                      return c;
                                  }},
                      CaptionCase{"CheckBox",
                                  [](QWidget* parent) {
                                      auto* c = new UctlCheckBox(parent);
                                      c->setCaption(kLong);
                                      return c;
                                  }},
                      CaptionCase{"Section",
                                  [](QWidget* parent) {
                                      auto* c = new UctlFRC(parent);
                                      c->setCaption(kLong);
                                      c->resize(c->TextRect().right() + 1, 20);
                                      return c;
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFit, SectionCaptionCutAtItsWidthIsFound)
{
    auto root = window();
    auto* section = new UctlFRC(root.get());
    section->setObjectName(QStringLiteral("Section"));
    section->setCaption(kLong);
    section->setGeometry(10, 10, 60, 20);
    root->show();

    EXPECT_THAT(misfitText(*root), HasSubstr("Section: \"" + kLong.toStdString() + "\" needs"));
    TextFit::Fit(root.get());
    EXPECT_THAT(TextFit::Misfits(root.get()), IsEmpty());
}

// A folder of the user's longer than its box, boxed between two buttons: a box left to
// fit takes a smaller font and is cut all the same; an open-ended one keeps its box and its
// font and scrolls the path.
TEST(TextFit, OpenEndedBoxKeepsItsBoxAndFontForALongerPath)
{
    auto root = window();
    const QString path = QStringLiteral("/home/a user whose folders have long names/.local/share/Halvex4/Traces");
    QLineEdit* boxes[2];
    for (int i = 0; i < 2; ++i) {
        boxes[i] = new QLineEdit(path, root.get());
        boxes[i]->setObjectName(QStringLiteral("Box%1").arg(i));
        boxes[i]->setReadOnly(true);
        boxes[i]->setGeometry(10, 10 + 40 * i, 200, 24);
        placedLabel(root.get(), QStringLiteral("..."), QRect(212, 10 + 40 * i, 20, 24));
    }
    TextFit::OpenEnded(boxes[1]);
    root->show();
    const qreal size = boxes[1]->font().pointSizeF();

    EXPECT_THAT(misfitText(*root), HasSubstr("Box0"));
    TextFit::Fit(root.get());
    EXPECT_LT(boxes[0]->font().pointSizeF(), size);
    EXPECT_THAT(misfitText(*root), ::testing::Not(HasSubstr("Box1")));
    EXPECT_EQ(boxes[1]->font().pointSizeF(), size);
    EXPECT_EQ(boxes[1]->geometry(), QRect(10, 50, 200, 24));
}

// A page that is hidden when its window opens is fitted when it is first shown.
TEST(TextFit, TabPageIsFittedWhenItsTabIsSelected)
{
    auto root = window();
    auto* tabs = new QTabWidget(root.get());
    tabs->setGeometry(0, 0, 800, 250);
    tabs->addTab(new QWidget, QStringLiteral("First"));
    auto* second = new QWidget;
    tabs->addTab(second, QStringLiteral("Second"));
    QLabel* label = placedLabel(second, kLong, QRect(10, 10, 60, 20));
    root->show();
    TextFit::Fit(root.get());

    tabs->setCurrentIndex(1);
    EXPECT_THAT(TextFit::Misfits(root.get()), IsEmpty());
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(kLong));
}

TEST(TextFit, OwnTabPageIsFittedWhenTheHostShowsIt)
{
    auto root = window();
    auto* first = new UctlTab(root.get());
    auto* second = new UctlTab(root.get());
    for (UctlTab* tab : {first, second})
        tab->setGeometry(0, 0, 800, 250);
    QLabel* label = placedLabel(second, kLong, QRect(10, 30, 60, 20));
    second->hide();
    root->show();
    TextFit::Fit(root.get());

    first->hide();
    second->show();
    EXPECT_THAT(TextFit::Misfits(root.get()), IsEmpty());
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(kLong));
}

} // namespace
