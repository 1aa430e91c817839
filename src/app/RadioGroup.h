// A captioned group of radio buttons with an item index, as the main window's action and
// drive groups need it.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace pelidor::app {

class RadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit RadioGroup(const QString& caption, QWidget* parent = nullptr);

    // Appends an item; a new item is not selected.
    void AddItem(const QString& text);
    // The items' texts as shown, without their access-key marks.
    QStringList Items() const;
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Button(int index) const;

    // The selected item, -1 when none is selected.
    int ItemIndex() const { return itemIndex_; }
    // Selects an item (-1 clears the selection; an index out of range is ignored). Emits
    // clicked() when the selection changes, exactly as a user's click on another item does.
    void SetItemIndex(int index);

  signals:
    // Fires whenever the selected item changes, by the user or by SetItemIndex; never when
    // the item that is already selected is clicked again.
    void clicked();

  private:
    void ButtonToggled(int index, bool checked);

    QButtonGroup* group_;
    QVBoxLayout* layout_;
    QList<QRadioButton*> buttons_;
    int itemIndex_ = -1;
};

}  // namespace pelidor::app
