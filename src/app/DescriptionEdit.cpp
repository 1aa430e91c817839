#include "app/DescriptionEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStringList>

#include "image/Windows1252.h"

namespace pelidor::app {

QString CharactersOutsideCodePage(const QString& text) {
    constexpr int kNamed = 5;
    QStringList named;
    QList<char32_t> seen;
    bool more = false;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n' || c == U'\r' || c == QChar::ParagraphSeparator ||
            c == QChar::LineSeparator || seen.contains(c))
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        if (Utf8ToWindows1252Exact(one.toStdString(), nullptr))
            continue;
        seen.append(c);
        if (named.size() == kNamed) {
            more = true;
            break;
        }
        named << QStringLiteral("%1 (U+%2)").arg(one).arg(
                     QString::number(std::uint32_t(c), 16).toUpper().rightJustified(4, u'0'));
    }
    return named.join(QStringLiteral(", ")) + (more ? QStringLiteral(", ...") : QString());
}

bool DescriptionEdit::Accepts(const QString& text) {
    const QString refused = CharactersOutsideCodePage(text);
    if (refused.isEmpty())
        return true;
    emit Refused(refused);
    return false;
}

void DescriptionEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && !Accepts(event->text())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DescriptionEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !Accepts(event->commitString())) {
        // The composition ends without inserting what it composed.
        QInputMethodEvent cleared;
        QPlainTextEdit::inputMethodEvent(&cleared);
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void DescriptionEdit::insertFromMimeData(const QMimeData* source) {
    if (source != nullptr && source->hasText() && !Accepts(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace pelidor::app
