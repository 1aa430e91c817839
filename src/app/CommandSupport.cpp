#include "app/CommandSupport.h"

#include <array>
#include <cstdio>

#include "image/ImageFile.h"
#include "image/ImageHeader.h"
#include "image/Windows1252.h"

namespace pelidor::app {

bool FileExistsAt(const std::string& utf8) {
    if (utf8.empty())
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(PathFromUtf8(utf8), ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool IsReadOnlyFile(const std::string& utf8) {
    if (!FileExistsAt(utf8))
        return false;
    std::error_code ec;
    const auto perms = std::filesystem::status(PathFromUtf8(utf8), ec).permissions();
    using std::filesystem::perms;
    return !ec && (perms & (perms::owner_write | perms::group_write | perms::others_write)) ==
                      perms::none;
}

bool IsImageFile(const std::string& utf8) {
    if (!FileExistsAt(utf8))
        return false;
    ImageFileReader reader;
    ImageFileContents contents;
    if (reader.Open(PathFromUtf8(utf8), contents) != ImageReadStatus::Ok)
        return false;
    const TImageHeader& header = contents.Header;
    const MediaEntry* media = MediaByCode(header.MediaCode);
    return media != nullptr && MediaNameIsKnown(header.MediaNameText());
}

QString DescriptionForMemo(const std::string& bytes) {
    QString text = QString::fromStdString(Windows1252ToUtf8(bytes));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string DescriptionFromMemo(const QString& rawText, bool* lossy) {
    QString text = rawText;
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return Utf8ToWindows1252(text.toStdString(), lossy);
}

}  // namespace pelidor::app
