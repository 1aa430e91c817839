#include "app/CaptionFit.h"

#include <QGroupBox>
#include <QLayout>
#include <QStyleOptionGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace pelidor::app {

int CaptionWidth(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text().isEmpty() ? 0 : label->sizeHint().width();
    if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        // The title where the style draws it, with as much room on its right as on its left.
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.rect = QRect(0, 0, 1000, 100);
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        int needed = option.text.isEmpty() ? 0 : title.right() + 1 + title.left();
        // Each item at its size hint inside the group's frame and its layout's margins.
        int margins = group->width() - group->contentsRect().width();
        if (const QLayout* layout = group->layout())
            margins += layout->contentsMargins().left() + layout->contentsMargins().right();
        for (const QWidget* item : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            needed = std::max(needed, item->sizeHint().width() + margins);
        return needed;
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        QString text = button->text();
        if (text.isEmpty())
            return 0;
        text.remove(QLatin1Char('&'));
        // The label is drawn centred inside the button's contents rectangle.
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = QRect(0, 0, 1000, 100);
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // A pixel on each side, so that no letter touches the frame.
        return button->fontMetrics().horizontalAdvance(text) + option.rect.width() -
               contents.width() + 2;
    }
    return 0;
}

void WidenToCaption(Box& box, int needed, int parentWidth) {
    if (box.width >= needed)
        return;
    box.width = needed;
    if (box.left + box.width > parentWidth)
        box.left = std::max(0, parentWidth - box.width);
}

}  // namespace pelidor::app
