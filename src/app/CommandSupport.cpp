#include "app/CommandSupport.h"

#include <array>
#include <cstdio>

#include "fat/FatVolume.h"
#include "fat/SectorSource.h"
#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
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

const formats::ImageFormat* ImageFormatOf(const std::string& utf8) {
    if (!FileExistsAt(utf8))
        return nullptr;
    ImageFileReader reader;
    ImageFileContents contents;
    if (reader.Open(PathFromUtf8(utf8), contents) == ImageReadStatus::Ok) {
        const TImageHeader& header = contents.Header;
        if (MediaByCode(header.MediaCode) != nullptr && MediaNameIsKnown(header.MediaNameText()))
            return &formats::PldFormat();
    }
    const formats::ImageFormat* format = formats::ProbeFileFormat(PathFromUtf8(utf8));
    return format == &formats::PldFormat() ? nullptr : format;
}

bool IsImageFile(const std::string& utf8) {
    return ImageFormatOf(utf8) != nullptr;
}

std::optional<TImageHeader> ImageMediumOf(const std::string& utf8, Message& message) {
    const std::filesystem::path path = PathFromUtf8(utf8);
    const formats::ImageFormat* format = formats::ProbeFileFormat(path);
    if (format == nullptr || format == &formats::PldFormat()) {
        ImageFileContents contents;
        const ImageReadStatus status = ReadImageFile(path, contents);
        if (status != ImageReadStatus::Ok) {
            message = SayImageRead(status, utf8);
            return std::nullopt;
        }
        if (!CheckImage(contents).Valid()) {
            message = Say(MessageId::NotAnImage);
            return std::nullopt;
        }
        return contents.Header;
    }
    formats::ReadResult read = format->Read(path);
    if (!read.disk) {
        message = JoinLines(read.messages);
        return std::nullopt;
    }
    const MediaEntry* medium = read.disk->Medium();
    if (medium == nullptr) {
        message = Say(MessageId::NotAnImage);
        return std::nullopt;
    }
    return HeaderForMedia(*medium);
}

std::string ImageVolumeLabel(const std::string& utf8) {
    const formats::ReadResult read = formats::ReadImageFile(PathFromUtf8(utf8), nullptr);
    if (!read.disk)
        return {};
    fat::MemorySectorSource source(read.disk->Bytes());
    return fat::ReadVolumeLabel(source);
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
