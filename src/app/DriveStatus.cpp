/*
 * Keeps the main window's status bar current and builds the texts it shows. An object owned by the
 * window listens to its signals: the start of a transfer starts a clock, and its end turns the
 * detected medium, the outcome and the elapsed time into a message. The medium last found in each
 * drive is remembered between signals and goes into that drive's permanent label, while results
 * and the note on a file to be replaced are passing messages in the same bar. The text functions
 * hold no state of their own, so they can be called without the bar.
 */
#include "app/DriveStatus.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <cmath>
#include <filesystem>

#include "app/CommandSupport.h"
#include "app/TForm1.h"
#include "app/WindowSize.h"
#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "image/Description.h"
#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "image/Windows1252.h"
#include "drive/Platform.h"
#include "engine/MediaDetection.h"

namespace pelidor::app {

namespace {

// An unknown code gives an empty name, which TransferEnded takes as nothing detected and so keeps
// the name it had.
std::string MediumNameOf(std::uint8_t mediaCode) {
    const MediaEntry* media = MediaByCode(mediaCode);
    return media != nullptr ? media->MediaName : std::string();
}

// The error_code overload answers false for a path that is missing or cannot be queried, where the
// other one would throw. A device node is not a regular file, so a real drive gives false as well.
bool IsVirtualFloppy(const std::string& device) {
    std::error_code ec;
    return !device.empty() && std::filesystem::is_regular_file(device, ec);
}

class DriveStatusBar : public QObject {
  public:
    explicit DriveStatusBar(TForm1& form) : QObject(&form), form_(form) {
        // The window keeps the outer size it was given (the screen's share): the status bar
        // takes its height from the area the layout fills.
        const OuterSize outer = form.CurrentOuterSize();
        // statusBar() creates the bar on its first call, so the outer size has to be taken before
        // this line.
        QStatusBar* bar = form.statusBar();
        bar->setObjectName(QStringLiteral("StatusBar1"));
        bar->setSizeGripEnabled(true);
        platform::Platform& os = form.Drives();
        // Without a drive B: the second label stays null, and the signal handlers test for that
        // before they touch it.
        const int drives = os.DriveBPresent() ? 2 : 1;
        for (int drive = 0; drive < drives; ++drive) {
            labels_[drive] = new QLabel(bar);
            labels_[drive]->setObjectName(drive == 0 ? QStringLiteral("DriveAStatus")
                                                     : QStringLiteral("DriveBStatus"));
            // The device path comes from the user's settings: a name is never markup.
            labels_[drive]->setTextFormat(Qt::PlainText);
            // Permanent widgets stay visible while showMessage() displays its text, so a
            // transfer's result does not hide the drives.
            bar->addPermanentWidget(labels_[drive]);
            // Reading a file costs nothing; a real drive would spin up for a question nobody asked.
            if (IsVirtualFloppy(os.DriveDevicePath(drive)))
                if (const MediaEntry* media = ProbeDrive({os, drive}).media)
                    media_[drive] = media->MediaName;
            Show(drive);
        }
        // With an outer height of 600 and a bar of 22, the height passed on is 578.
        form.SetOuterSize(outer.width, outer.height - StatusBarHeight(form));

        // Each start sets the clock back to zero, so the time shown is that of the latest
        // transfer.
        connect(&form, &TForm1::TransferStarting, this, [this] { clock_.start(); });
        connect(&form, &TForm1::TransferEnded, this, &DriveStatusBar::TransferEnded);
        // The drive number comes with the signal and is checked against the array's bounds before
        // it is used as an index.
        connect(&form, &TForm1::MediumFound, this, [this](int drive, const QString& medium) {
            if (drive < 0 || drive >= 2 || labels_[drive] == nullptr)
                return;
            media_[drive] = medium.toStdString();
            Show(drive);
        });
        connect(&form, &TForm1::ReplacingFile, this, [this](const QString& fileName) {
            form_.statusBar()->showMessage(ReplacedFileText(fileName.toStdString()));
        });
    }

  private:
    // The device path is asked for again on each call, so a changed drive mapping shows at the
    // next update.
    void Show(int drive) {
        const std::string device = form_.Drives().DriveDevicePath(drive);
        labels_[drive]->setText(
            DriveStatusText(drive, device, IsVirtualFloppy(device), media_[drive]));
    }

    void TransferEnded(int action, int drive, const TransferOutcome& outcome) {
        const TImageHeader& detected = form_.State().DetectedMedia;
        if (drive >= 0 && drive < 2 && labels_[drive] != nullptr) {
            // The medium is taken from the window's transfer state. The label is redrawn even when
            // no name was found, with the older name kept.
            const std::string medium = MediumNameOf(detected.MediaCode);
            if (!medium.empty())
                media_[drive] = medium;
            Show(drive);
        }
        // A clock that was never started is not valid and counts as 0 seconds. Otherwise
        // milliseconds become seconds: 33600 gives 33.6, shown as 34.
        const double seconds = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0;
        // A transfer the user stopped, or whose write failed, also ran to its end; only one
        // that was done is called complete.
        const TransferResult& result = outcome.engine;
        const bool complete = outcome.done && result.outcome == TransferResult::Outcome::Done;
        // Action 0 is a save, and only there do sectors not done count as unreadable; for a
        // restore the count passed on is 0.
        const int unreadable = action == 0 ? static_cast<int>(result.sectorsNotDone.size()) : 0;
        form_.statusBar()->showMessage(
            TransferStatusText(action, complete, detected.SectorCount, unreadable, seconds,
                               outcome.verify));
    }

    TForm1& form_;
    QLabel* labels_[2] = {nullptr, nullptr};
    // Medium name per drive, empty until one is found; DriveStatusText leaves out an empty one.
    std::string media_[2];
    QElapsedTimer clock_;
};

}  // namespace

// The multi-argument arg() fills its places in a single pass, so a device path that itself
// contains "%1" or "%2" is shown as it is and not filled in again.
QString DriveStatusText(int drive, const std::string& device, bool virtualFloppy,
                        const std::string& medium) {
    const QString letter = drive == 0 ? QStringLiteral("A:") : QStringLiteral("B:");
    QString text;
    if (device.empty())
        text = TForm1::tr("%1 no drive").arg(letter);
    else if (virtualFloppy)
        text = TForm1::tr("%1 virtual floppy: %2").arg(letter, QString::fromStdString(device));
    else
        text = QStringLiteral("%1 %2").arg(letter, QString::fromStdString(device));
    if (!medium.empty())
        text = TForm1::tr("%1, %2").arg(text, QString::fromStdString(medium));
    return text;
}

QString ReplacedFileText(const std::string& imagePath) {
    const std::filesystem::path path = PathFromUtf8(imagePath);
    const QString name =
        QString::fromStdString(sys::Utf8FromPath(path.filename()));
    ImageFileContents contents;
    std::vector<std::uint8_t> sectors;
    // media stays null in three cases, which all end in the same text: the file cannot be read,
    // its check fails, or its media code is unknown. The check runs only after a successful read
    // and also fills `sectors`, from which the volume label is read below.
    const MediaEntry* media = nullptr;
    if (ReadImageFile(path, contents) == ImageReadStatus::Ok &&
        CheckImage(contents, &sectors).Valid())
        media = MediaByCode(contents.Header.MediaCode);
    if (media == nullptr)
        return TForm1::tr("Replaces %1, a file that is no image").arg(name);
    fat::MemorySectorSource source(sectors);
    const std::string label = fat::ReadVolumeLabel(source);
    std::uint16_t length = 0;
    const std::string description = ReadDescription(path, length);
    // Cuts at the first CR or LF: "Games\r\nDisk 1" gives "Games". Without a break find_first_of
    // returns npos and substr keeps the whole text. The cut is made on the Windows-1252 bytes, and
    // only the kept line is converted to UTF-8.
    const std::string firstLine = description.substr(0, description.find_first_of("\r\n"));
    const QString labelText = label.empty() ? TForm1::tr("no label")
                                            : TForm1::tr("label %1").arg(QString::fromStdString(label));
    const QString descriptionText =
        firstLine.empty() ? TForm1::tr("no description")
                          : QStringLiteral("\"%1\"").arg(QString::fromStdString(
                                Windows1252ToUtf8(firstLine)));
    return TForm1::tr("Replaces %1: %2, %3, %4")
        .arg(name, QString::fromStdString(media->MediaName), labelText, descriptionText);
}

QString TransferStatusText(int action, bool complete, int sectors, int unreadable,
                           double seconds, VerifyNote verify) {
    // lround rounds halves away from zero: 33.5 becomes 34, and 0.4 becomes 0.
    const int whole = static_cast<int>(std::lround(seconds));
    if (action == 0) {
        if (!complete)
            return TForm1::tr("The save did not complete.");
        // The unreadable sectors are part of the total, not taken off it: 2880 saved with 3
        // unreadable still reads as 2880 sectors.
        if (unreadable > 0)
            return TForm1::tr("Saved %1 sectors in %2 s, %3 of them unreadable")
                .arg(sectors)
                .arg(whole)
                .arg(unreadable);
        return TForm1::tr("Saved %1 sectors in %2 s").arg(sectors).arg(whole);
    }
    // An incomplete restore returns before the verify note is looked at, so no verify result is
    // attached to it.
    if (!complete)
        return TForm1::tr("The restore did not complete.");
    const QString restored = TForm1::tr("Restored %1 sectors in %2 s").arg(sectors).arg(whole);
    // The restored text becomes the first part of the longer one; NotRun leaves the switch and
    // returns it unchanged.
    switch (verify) {
        case VerifyNote::NotRun:
            break;
        case VerifyNote::Identical:
            return TForm1::tr("%1, verified: identical").arg(restored);
        case VerifyNote::Failed:
            return TForm1::tr("%1, VERIFY FAILED").arg(restored);
        case VerifyNote::Cancelled:
            return TForm1::tr("%1, verify cancelled").arg(restored);
    }
    return restored;
}

void InstallDriveStatus(TForm1& form) {
    // Not leaked: the constructor makes the form its parent, and Qt deletes the object together
    // with the form.
    new DriveStatusBar(form);
}

}  // namespace pelidor::app
