// File > "Image Hashes": the checksums of an image's sectors, in any format, as pelidor-cli's
// info --hash gives them (sys/SectorHashes: SHA-256, MD5, SHA-1 and CRC-32 of the same bytes as
// a bare sector image, what sha256sum and md5sum print for it), in a window of its own with a
// button that copies them to the clipboard. Sectors the image does not hold as read (marked by
// its format, or by its rescue map IMAGE.map) are named under the sums: the sums are of the
// bytes the image holds in their place.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "core/Message.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelidor::app {

struct ImageHashesData {
    QString imagePath;
    QString sha256;
    QString md5;
    QString sha1;
    QString crc32;
    QString note;  // empty, or what the sums do not say (sectors never read)
};

// The sums of the image at `imagePath`; nullopt with the user's message in `why` when it
// cannot be read (the reader's, typed where the table has it) or the hash functions cannot be
// had (already translated).
std::optional<ImageHashesData> HashImage(const std::string& imagePath, Message& why);

class ImageHashesWindow : public QDialog {
    Q_OBJECT
  public:
    ImageHashesWindow(const ImageHashesData& data, QWidget* parent);

    // What Copy puts on the clipboard: the image's name, then one "SHA-256  HEX" line a sum.
    QString Text() const;

    QLineEdit* Sha256 = nullptr;
    QLineEdit* Md5 = nullptr;
    QLineEdit* Sha1 = nullptr;
    QLineEdit* Crc32 = nullptr;
    QLabel* Note = nullptr;
    QPushButton* BtnCopy = nullptr;
    QPushButton* BtnClose = nullptr;

  private:
    ImageHashesData data_;
};

}  // namespace pelidor::app
