#include "app/Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Where the installed translations are, seen from the installed program's folder.
#ifndef PELIDOR_TRANSLATIONS_FROM_BINDIR
#define PELIDOR_TRANSLATIONS_FROM_BINDIR "../share/pelidor/translations"
#endif

namespace pelidor::app {

namespace {

QString Translate(const char* source) {
    return QCoreApplication::translate(kEngineTextContext, source);
}

// `translated` with each %N replaced by arguments[N-1] in one pass, so an argument that itself
// holds "%1" (a path may) is put in as it is.
QString FillTranslated(const QString& translated, const QStringList& arguments) {
    QString result;
    for (qsizetype i = 0; i < translated.size(); ++i) {
        const QChar c = translated[i];
        if (c == QLatin1Char('%') && i + 1 < translated.size()) {
            const int number = translated[i + 1].digitValue();
            if (number >= 1 && number <= arguments.size()) {
                result += arguments[number - 1];
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

}  // namespace

QString TranslateMessage(const Message& message) {
    const QString english = QString::fromStdString(message.text);
    if (message.id == MessageId::Untyped)
        return english;
    for (const EngineText& entry : EngineTexts()) {
        if (entry.id != message.id)
            continue;
        const QString translated = Translate(entry.source);
        if (translated == QString::fromUtf8(entry.source))
            return english;  // not translated: the English text, exactly as composed
        QStringList arguments;
        for (const std::string& argument : message.args)
            arguments << QString::fromStdString(argument);
        switch (DefinitionOf(message.id).form) {
            case MessageForm::Whole:
                return translated;
            case MessageForm::Prefix:
                return translated + (arguments.isEmpty() ? QString() : arguments.front());
            case MessageForm::Pattern:
                return FillTranslated(translated, arguments);
        }
    }
    return english;
}

QString TranslateMessages(const std::vector<Message>& messages) {
    QStringList lines;
    for (const Message& message : messages)
        lines << TranslateMessage(message);
    return lines.join(QLatin1Char('\n'));
}

bool InstallTranslations(QCoreApplication& app) {
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList folders = {
        programDir + QStringLiteral("/translations"),
        QDir::cleanPath(programDir + QStringLiteral("/" PELIDOR_TRANSLATIONS_FROM_BINDIR)),
    };
    auto* own = new QTranslator(&app);
    bool found = false;
    for (const QString& folder : folders) {
        if (own->load(QLocale(), QStringLiteral("pelidor"), QStringLiteral("_"), folder)) {
            found = true;
            break;
        }
    }
    if (!found) {
        delete own;
        return false;
    }
    QCoreApplication::installTranslator(own);
    // Qt's own texts (the standard buttons, the file dialog) in the same language, when Qt's
    // translations are installed.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return true;
}

}  // namespace pelidor::app
