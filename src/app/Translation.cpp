#include "app/Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <optional>

// Where the installed translations are, seen from the installed program's folder.
#ifndef PELIDOR_TRANSLATIONS_FROM_BINDIR
#define PELIDOR_TRANSLATIONS_FROM_BINDIR "../share/pelidor/translations"
#endif

namespace pelidor::app {

namespace {

QString Translate(const char* source) {
    return QCoreApplication::translate(kEngineTextContext, source);
}

// The parts of `text` that stand where `pattern` has %1 ... %9, in the order of their
// numbers; nullopt when the text does not have the pattern's form.
std::optional<QStringList> PatternArguments(const QString& pattern, const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
    QString expression = QStringLiteral("^");
    std::vector<int> numbers;
    qsizetype literalStart = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        expression += QRegularExpression::escape(
                          pattern.mid(literalStart, m.capturedStart() - literalStart)) +
                      QStringLiteral("(.*)");
        numbers.push_back(m.captured(1).toInt());
        literalStart = m.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(literalStart)) + QStringLiteral("$");
    const QRegularExpression re(expression, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList arguments;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto index = static_cast<qsizetype>(numbers[i] - 1);
        while (arguments.size() <= index) arguments.append(QString());
        arguments[index] = match.captured(static_cast<int>(i + 1));
    }
    return arguments;
}

// `translated` with each %N replaced by arguments[N-1] in one pass, so an argument that itself
// holds "%1" (a path may) is put in as it is.
QString FillPattern(const QString& translated, const QStringList& arguments) {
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

QString TranslateEngineText(const std::string& utf8) {
    const QString text = QString::fromStdString(utf8);
    const QString whole = Translate(utf8.c_str());
    if (whole != text)
        return whole;
    for (const EngineText& entry : EngineTexts()) {
        const std::string_view source = entry.source;
        switch (entry.use) {
            case EngineTextUse::Whole:
                break;
            case EngineTextUse::Prefix:
                if (utf8.starts_with(source))
                    return Translate(entry.source) +
                           QString::fromStdString(utf8.substr(source.size()));
                break;
            case EngineTextUse::Pattern: {
                const QString translated = Translate(entry.source);
                const QString pattern = QString::fromUtf8(entry.source);
                if (translated == pattern)
                    break;
                if (const auto arguments = PatternArguments(pattern, text))
                    return FillPattern(translated, *arguments);
                break;
            }
        }
    }
    return text;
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
