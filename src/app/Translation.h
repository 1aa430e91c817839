// The program's texts in the user's language.
//
// The window's own texts go through tr() of the class that shows them (the context is the
// class: "pelidor::app::TForm1", ...). The texts of the Qt-free layers (engines, media
// detection, listings, the image reader) stay plain English constants there; they reach the
// window as UTF-8 through the user port and are translated there, in the context "pelidor",
// by TranslateEngineText. Those layers know nothing of Qt, so their texts are listed for
// lupdate in EngineTexts.cpp, each row checked at compile time against its constant. Texts the
// window itself hands to the port (TForm1's messages) are marked in the same context.
// Without an installed translation every text is shown exactly as written.
#pragma once

#include <QString>
#include <span>
#include <string>

class QCoreApplication;

namespace pelidor::app {

// The translation context of the texts that pass through the user port.
inline constexpr const char* kEngineTextContext = "pelidor";

// How an engine text appears in what the port is given.
enum class EngineTextUse {
    Whole,    // the whole text
    Prefix,   // the start of the text; a path follows ("ERROR opening file  " + path)
    Pattern,  // the text with its variable parts as %1, %2, ... (the questions, ...)
};

struct EngineText {
    EngineTextUse use;
    const char* constant;  // the Qt-free layer's constant, or nullptr for a text composed there
    const char* source;    // the English text, the catalogue's source string
};

// Every text of the Qt-free layers that the port shows, as lupdate sees them.
std::span<const EngineText> EngineTexts();

// `utf8` in the user's language: translated as a whole if the catalogue has it; otherwise a
// listed prefix translated and the rest (a path) kept; otherwise, if it has the form of a
// listed pattern, the translated pattern with the English text's parts put in; otherwise
// unchanged.
QString TranslateEngineText(const std::string& utf8);

// Loads the program's translation for the system's languages (pelidor_<language>.qm) from
// the folder "translations" beside the program or the installed data folder, and then Qt's
// own for the same language. Nothing is loaded unless the program's own is found, so a
// language the program is not translated to keeps everything, Qt's buttons included, in
// English. true when a translation was installed.
bool InstallTranslations(QCoreApplication& app);

}  // namespace pelidor::app
