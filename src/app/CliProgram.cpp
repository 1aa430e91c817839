#include "app/CliProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pelidor::app {

QString CliProgram() {
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pelidor-cli"));
    if (QFileInfo(beside).isExecutable() && QFileInfo(beside).isFile())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("pelidor-cli"));
}

QString CliErrorText(const QByteArray& standardError, const QString& fallback) {
    QStringList kept;
    for (QString line : QString::fromUtf8(standardError).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("pelidor-cli: ")))
            line.remove(0, 13);
        if (!line.trimmed().isEmpty())
            kept << line;
    }
    return kept.isEmpty() ? fallback : kept.join(QLatin1Char('\n'));
}

}  // namespace pelidor::app
