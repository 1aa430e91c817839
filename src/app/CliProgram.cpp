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
    const QString text = QString::fromUtf8(standardError).trimmed();
    return text.isEmpty() ? fallback : text;
}

}  // namespace pelidor::app
