// The report after a save or a rescue that met unreadable sectors: how many there were, each
// of them by cylinder, head and sector, the files they belong to, and the picture of the disk
// (SectorGrid), which the user can save as a PNG file.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/SectorGrid.h"
#include "core/Message.h"
#include "engine/FilesHit.h"
#include "engine/RescueEngine.h"
#include "engine/TransferState.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pelidor::app {

// What the report shows.
struct DamageReportData {
    int mediaCode = 1;
    std::vector<SectorMark> marks;          // one per sector of the medium
    std::vector<std::uint32_t> unreadable;  // in sector order
    FilesHit files;
    QString summary;  // the first line of the report
    QString imagePath;  // the image the report is about (empty: none)
    QString label;      // its volume label (empty: none)
    QDateTime when;     // when the report was made
};

// After a save: the medium and unreadable sectors of `state` (as SaveImage left them) and the
// files they belong to, read back from the image file the save wrote at `imagePath`.
DamageReportData SaveDamageReport(const TransferState& state, const std::string& imagePath);
// After a rescue: its map's sectors and its report's files.
DamageReportData RescueDamageReport(const RescueReport& report);
// File > Damage Report...: the report of the image at `imagePath` (any format), each sector as
// its rescue map `mapPath` holds it when one is given (its non-trimmed and non-scraped sectors
// marked RetryPending; an image written since the map was, by its digest, is said in the
// summary), else as the image's format marks it (an ImageDisk file's unavailable sectors); the
// files hit are read from the image's own sectors. nullopt with why in `why` when the image
// cannot be read (the reader's message, typed where the table has it) or the map cannot be
// read or does not fit the image's medium (already translated).
std::optional<DamageReportData> ImageDamageReport(const std::string& imagePath,
                                                  const std::string& mapPath, Message& why);

class DamageReport : public QDialog {
    Q_OBJECT
  public:
    explicit DamageReport(const DamageReportData& data, QWidget* parent = nullptr);

    // Saves the picture to `path`, headed by PictureCaption: an empty string when written, else
    // why not.
    QString SavePicture(const QString& path);
    // The lines above the saved picture: the image's name, its label and the report's date,
    // then the summary.
    QStringList PictureCaption() const;
    // The name Save Picture suggests: the image's, with .png in place of its extension, in
    // its folder ("picture.png" without an image).
    QString SuggestedPictureName() const;
    // The report's text: the summary, the unreadable sectors and the files, one per line.
    QString Text() const;

    QLabel* Summary = nullptr;
    QPlainTextEdit* Details = nullptr;
    SectorGrid* Grid = nullptr;
    QPushButton* BtnSavePicture = nullptr;
    QPushButton* BtnClose = nullptr;

  protected:
    // Asks where to save the picture; nullopt when the user cancels. Tests answer here.
    virtual std::optional<QString> ChoosePictureFile();

  private:
    void BtnSavePictureClick();
    DamageReportData data_;
};

}  // namespace pelidor::app
