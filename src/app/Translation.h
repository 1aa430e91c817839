// The program's texts in the user's language.
//
// The window's own texts go through tr() of the class that shows them (the context is the
// class: "pelidor::app::TForm1", ...). The Qt-free layers (engines, media detection, listings,
// the image reader) say typed messages (core/Message.h): an id, its arguments and the English
// text. They reach the window through the user port and are translated there, in the context
// "pelidor", by their id alone (TranslateMessage): the catalogue's translation of the id's
// English text, with the message's arguments put in. Those layers know nothing of Qt, so the
// English text of each id is listed for lupdate in EngineTexts.cpp, each row checked at
// compile time against core/Message.h. Texts the window itself hands to the port have ids and
// rows there too. Without an installed translation every text is shown exactly as written.
#pragma once

#include <QString>
#include <span>
#include <string>
#include <vector>

#include "core/Message.h"

class QCoreApplication;

namespace pelidor::app {

// The translation context of the texts that pass through the user port.
inline constexpr const char* kEngineTextContext = "pelidor";

// A message id and its English text as lupdate sees it (the catalogue's source string).
struct EngineText {
    MessageId id;
    const char* source;
};

// Every message id the window translates, with its catalogue source.
std::span<const EngineText> EngineTexts();

// `message` in the user's language: the translation of its id's English text, as a whole
// (Whole), followed by its argument (Prefix) or with its arguments put in for %1, %2 ...
// (Pattern); its own text when the catalogue has no translation, and an untyped message
// always as it is.
QString TranslateMessage(const Message& message);
// Each of `messages` in the user's language (TranslateMessage), one a line.
QString TranslateMessages(const std::vector<Message>& messages);

// Loads the program's translation for the system's languages (pelidor_<language>.qm) from
// the folder "translations" beside the program or the installed data folder, and then Qt's
// own for the same language. Nothing is loaded unless the program's own is found, so a
// language the program is not translated to keeps everything, Qt's buttons included, in
// English. true when a translation was installed.
bool InstallTranslations(QCoreApplication& app);

}  // namespace pelidor::app
