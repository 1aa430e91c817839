// pelidor-cli's side of an image opened to change the files inside it (new's siblings add,
// mkdir, delete, rename, label, attrib, and mount --read-write): engine/ImageEdit.h opens,
// refuses and writes it back; this prints what it says and answers with exit statuses.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "engine/ImageEdit.h"

namespace pelidor::cli {

class EditedImage {
  public:
    // ImageEdit::Open; nullptr once the user has been told why not.
    static std::unique_ptr<EditedImage> Open(const std::string& path, bool change);

    fat::FatWriter& Writer() { return edit_->Writer(); }
    const std::string& Path() const { return edit_->Path(); }

    // Says why the change failed and that the image is as it was; kExitFailed.
    int Refuse(const std::string& why) const;

    // Writer()'s sectors replace the image's; kExitDone, or kExitFailed once the user has been
    // told why (the image then is as it was). May be called again after further changes.
    int Save();
    // The same with `sectors` (the whole disk, as Writer() holds it) in place of Writer()'s.
    int SaveSectors(std::span<const std::uint8_t> sectors);

    // The format IMAGE was read in (Writes() false: it cannot be written back).
    const formats::ImageFormat& Format() const { return edit_->Format(); }

  private:
    explicit EditedImage(std::unique_ptr<ImageEdit> edit) : edit_(std::move(edit)) {}

    std::unique_ptr<ImageEdit> edit_;
};

}  // namespace pelidor::cli
