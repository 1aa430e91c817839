#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "AppTestSupport.h"
#include "app/RadioGroup.h"

namespace pelidor::app::test {
namespace {

// A shown three-item group, so clicks reach the buttons as a user's would.
class RadioGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        group.AddItem(QStringLiteral("one"));
        group.AddItem(QStringLiteral("two"));
        group.AddItem(QStringLiteral("three"));
        group.resize(120, 100);
        group.show();
        PumpEvents(10);
    }
    // On the indicator: a radio button takes clicks on its indicator and text only.
    void Click(int index) {
        QRadioButton* button = group.Button(index);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    RadioGroup group{QStringLiteral("Group")};
};

TEST_F(RadioGroupTest, StartsWithoutSelection) {
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(group.Items(), QStringList({"one", "two", "three"}));
    EXPECT_EQ(group.Count(), 3);
}

TEST_F(RadioGroupTest, FiresOnEveryChangeAndNeverOnTheSelectedItem) {
    QSignalSpy spy(&group, &RadioGroup::clicked);
    QList<int> seen;  // the index as the handler sees it
    QObject::connect(&group, &RadioGroup::clicked, [&] { seen.append(group.ItemIndex()); });

    Click(1);
    Click(1);  // already selected: nothing
    group.SetItemIndex(2);
    group.SetItemIndex(2);  // unchanged: nothing
    Click(0);
    group.SetItemIndex(7);  // out of range: ignored
    group.SetItemIndex(-1);
    group.SetItemIndex(-1);

    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(seen, QList<int>({1, 2, 0, -1}));
    for (int i = 0; i < group.Count(); ++i) EXPECT_FALSE(group.Button(i)->isChecked()) << i;
}

TEST_F(RadioGroupTest, SelectionFromCodeChecksOneButton) {
    group.SetItemIndex(2);
    EXPECT_FALSE(group.Button(0)->isChecked());
    EXPECT_FALSE(group.Button(1)->isChecked());
    EXPECT_TRUE(group.Button(2)->isChecked());
    Click(0);
    EXPECT_EQ(group.ItemIndex(), 0);
    EXPECT_FALSE(group.Button(2)->isChecked());
}

}  // namespace
}  // namespace pelidor::app::test
