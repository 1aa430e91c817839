// The description of the current image as the main window shows and edits it, without the
// widgets: reading it into the description memo, and committing an edit of the memo to the
// image file (when the memo is left, when the window closes, before a save).
#pragma once

#include <QString>
#include <string>

#include "image/Description.h"
#include "engine/UserPort.h"

namespace pelidor::app {

class DescriptionFlow {
  public:
    // Both must outlive the flow.
    DescriptionFlow(UserPort& port, DescriptionMemo& memo) : port_(port), memo_(memo) {}

    // The description stored in the image at `imagePath` ("" for none), shown in the memo: an
    // image file's trailer, an ImageDisk file's comment, the description any other format
    // read holds.
    std::string Show(const std::string& imagePath);
    // Shows `text` in the memo, scrolled to its top; an empty text leaves the memo empty.
    void ShowText(const std::string& text);

    enum class Commit {
        Committed,  // `description` holds the memo's text; the image (if any) stores it
        Failed,     // the user has been told why; `description` and the image are unchanged
                    // when the text could not be taken, the image unchanged when it could not
                    // be written
    };
    // Takes the memo's raw text (QTextDocument::toRawText) as the description: a text holding
    // a character Windows-1252 cannot hold is refused, naming it (never stored as "?"); line
    // breaks become CR LF, trailing breaks are trimmed, and the image at `imagePath`, when one
    // exists, gets its trailer replaced (an ImageDisk file its comment). A file that is not
    // an image, or whose format keeps no description that can be changed in place (bare
    // sectors, Teledisk, zip), is left alone and the user is told so; the text waits for the
    // next save.
    Commit CommitEdit(const QString& rawText, const std::string& imagePath,
                      std::string& description);
    // Replaces the trailer of the image at `imagePath` (an ImageDisk file's comment) by
    // `description`; the memo shows it afterwards. false after telling the user which image
    // could not be changed and why.
    bool Store(const std::string& imagePath, const std::string& description);

  private:
    // Store for an ImageDisk file: the disk read, its comment replaced, the file rewritten
    // whole through the safe replacement (left as it was when the comment is unchanged).
    bool StoreComment(const std::string& imagePath, const std::string& description);

    UserPort& port_;
    DescriptionMemo& memo_;
};

}  // namespace pelidor::app
