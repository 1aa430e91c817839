// The description memo's editor: a plain-text editor that takes no character a description
// cannot hold. Descriptions are stored in Windows-1252; a character outside it, typed, composed
// by an input method, pasted or dropped, is refused as it arrives (nothing of that input is
// inserted) and Refused says which, so that nothing is replaced by "?" afterwards.
#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace pelidor::app {

// The characters of `text` that Windows-1252 cannot hold, each once, in the order they come:
// "Ω (U+03A9), 😀 (U+1F600)"; empty when it can hold all of them. Line breaks of every kind
// are held (they are stored as CR LF). At most five are named, then ", ...".
QString CharactersOutsideCodePage(const QString& text);

class DescriptionEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    using QPlainTextEdit::QPlainTextEdit;

  signals:
    // An input was refused; `characters` is CharactersOutsideCodePage's text for it.
    void Refused(const QString& characters);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // Whether `text` may be inserted; emits Refused when not.
    bool Accepts(const QString& text);
};

}  // namespace pelidor::app
