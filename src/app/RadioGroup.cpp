#include "app/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Keyboard.h"

namespace pelidor::app {

RadioGroup::RadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    group_->setExclusive(true);
    layout_->setContentsMargins(8, 4, 4, 4);
    layout_->setSpacing(0);
}

void RadioGroup::AddItem(const QString& text) {
    auto* button = new QRadioButton(text, this);
    const int index = static_cast<int>(buttons_.size());
    buttons_.append(button);
    group_->addButton(button, index);
    layout_->addWidget(button);
    connect(button, &QRadioButton::toggled, this,
            [this, index](bool checked) { ButtonToggled(index, checked); });
}

QStringList RadioGroup::Items() const {
    QStringList items;
    for (const QRadioButton* button : buttons_) items.append(ShownText(button->text()));
    return items;
}

QRadioButton* RadioGroup::Button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void RadioGroup::SetItemIndex(int index) {
    if (index == itemIndex_ || index < -1 || index >= buttons_.size())
        return;
    if (index == -1) {
        // An exclusive group refuses to uncheck its last checked button.
        group_->setExclusive(false);
        buttons_[itemIndex_]->setChecked(false);
        group_->setExclusive(true);
        itemIndex_ = -1;
        emit clicked();
        return;
    }
    buttons_[index]->setChecked(true);  // ButtonToggled records the change and emits
}

void RadioGroup::ButtonToggled(int index, bool checked) {
    if (!checked || index == itemIndex_)
        return;
    itemIndex_ = index;
    emit clicked();
}

}  // namespace pelidor::app
