// The format dialog the main window opens for Edit > Format A: / Format B: where the system
// has no format dialog of its own: the medium, a volume label and quick or full format.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "image/ImageHeader.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace pelidor::app {

// The known media in table order, `current` (the medium the drive holds now, may be nullptr)
// moved to the front.
std::vector<const MediaEntry*> FormatMediaOrder(const MediaEntry* current);
// The same over `media` (table order) alone; `current` leads only when it is one of them.
std::vector<const MediaEntry*> FormatMediaOrder(const MediaEntry* current,
                                                const std::vector<const MediaEntry*>& media);

class FormatDialog : public QDialog {
    Q_OBJECT
  public:
    // `drive` 0 A:, 1 B:; `media` the media offered, the first one selected.
    FormatDialog(int drive, const std::vector<const MediaEntry*>& media,
                 QWidget* parent = nullptr);

    const MediaEntry* SelectedMedia() const;
    // The label as typed (printable ASCII only, at most 11 characters).
    std::string VolumeLabel() const;
    bool QuickFormat() const;

    QComboBox* Capacity = nullptr;
    QLineEdit* Label = nullptr;
    QCheckBox* Quick = nullptr;
    QDialogButtonBox* Buttons = nullptr;

  private:
    std::vector<const MediaEntry*> media_;
};

}  // namespace pelidor::app
