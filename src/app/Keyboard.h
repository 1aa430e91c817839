// The main window from the keyboard: access keys on Browse, the action button and the radio
// buttons, the standard shortcuts of the menu items, and a list memo that shows when it has
// the focus. The captions keep their texts; an access key only underlines one of their letters.
#pragma once

#include <QString>

namespace pelidor::app {

class TForm1;

// The access keys: Alt+W Browse, Alt+I the action button, Alt+S and Alt+R the actions, Alt+A
// and Alt+B the drives. None of them is a menu title's (F, E, O, H).
inline constexpr char16_t kBrowseKey = u'w';
inline constexpr char16_t kActionButtonKey = u'i';

// `text` with an access key on the first occurrence of `key` (either case); unchanged when
// `key` does not occur (a translation may lack it) or the text holds an ampersand already.
QString WithAccessKey(const QString& text, char16_t key);
// The text a control with `caption` shows: its access-key marks removed, "&&" as "&".
QString ShownText(const QString& caption);

// Gives the window's controls and menu items their access keys and shortcuts and lets the
// list memo show the focus. Runs once, after the window's FormCreate.
void InstallKeyboard(TForm1& form);

}  // namespace pelidor::app
