/*
 * Rewrites a disk image in the format chosen by the new name's extension, and builds the file
 * dialog's filters from the same format registry. A conversion checks both names, reads the source
 * into memory, tests that the target can be written, and asks about overwriting last, so the user
 * is not questioned before those checks have passed. Messages and the question go through the
 * caller's UserPort, and the result says whether the new image was written.
 */
#include "app/ImageConvert.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

#include "formats/Registry.h"
#include "formats/pld/PldFormat.h"
#include "sys/FileReplace.h"
#include "sys/Utf8Path.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"

namespace pelidor::app {
namespace {

namespace fs = std::filesystem;

// Gives the free functions here a tr() with the context "ImageConvert"; translations are looked up
// under that name, so changing it loses them.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ImageConvert)
};

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// "Bare sector images" for a filter, from the format's Kind ("bare sectors", "an ImageDisk
// file").
QString FilterName(const formats::ImageFormat& format) {
    if (format.Name() == "pld")
        return Texts::tr("Pelidor image files");
    if (format.Name() == "raw")
        return Texts::tr("Bare sector images");
    if (format.Name() == "imd")
        return Texts::tr("ImageDisk files");
    if (format.Name() == "zip")
        return Texts::tr("Zips of one image");
    // A format not named above shows its own Kind, which is not translated here.
    return QString::fromUtf8(format.Kind().data(), static_cast<int>(format.Kind().size()));
}

}  // namespace

QStringList ConvertFilters() {
    QStringList filters;
    for (const formats::ImageFormat* format : formats::ImageFormats()) {
        if (!format->Writes())
            continue;
        QStringList patterns;
        for (const std::string_view extension : format->Extensions())
            patterns << QStringLiteral("*") +
                            QString::fromUtf8(extension.data(), static_cast<int>(extension.size()));
        // Extensions carry their dot, so ".img" and ".ima" become "Bare sector images (*.img
        // *.ima)". Both values go in with one arg() call, so a percent sign in the first is not
        // taken for a placeholder.
        filters << QStringLiteral("%1 (%2)").arg(FilterName(*format), patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

bool ConvertImageFile(UserPort& port, const std::string& in, const std::string& out) {
    auto say = [&port](const QString& text) { port.ShowMessage(text.toStdString()); };
    const formats::ImageFormat* writer = formats::FormatForPath(out);
    if (writer == nullptr || !writer->Writes()) {
        say(Texts::tr("The new image's name must end in %1: %2")
                .arg(FromUtf8(formats::WrittenExtensionsText()), FromUtf8(out)));
        return false;
    }
    std::error_code ec;
    // Compares the files and not the spelling, so another path or a link to the source is caught
    // too. When `out` does not exist yet, the call sets `ec` and returns false, and the conversion
    // goes on.
    if (fs::equivalent(sys::PathFromUtf8(in), sys::PathFromUtf8(out), ec)) {
        say(Texts::tr("%1 is the image being converted: give the new image another name.")
                .arg(FromUtf8(out)));
        return false;
    }
    const formats::ReadResult read =
        formats::ReadImageFile(sys::PathFromUtf8(in), &formats::PldFormat());
    if (!read.disk) {
        for (const Message& message : read.messages)
            port.ShowMessage(message);
        return false;
    }
    if (const std::string why = WhyNotWritable(sys::PathFromUtf8(out)); !why.empty()) {
        say(Texts::tr("%1 was not written: %2").arg(FromUtf8(out), FromUtf8(why)));
        return false;
    }
    // A No ends without a further message and leaves the existing file as it is.
    if (fs::exists(fs::status(sys::PathFromUtf8(out), ec)) &&
        !port.AskYesNo(OverwriteQuestion()))
        return false;
    const formats::WriteResult written = writer->Write(*read.disk, sys::PathFromUtf8(out), {});
    if (!written.ok) {
        port.ShowMessage(written.message);
        return false;
    }

    QStringList told;
    told << Texts::tr("%1 was written as %2 from %3.")
                .arg(FromUtf8(out),
                     QString::fromUtf8(writer->Kind().data(),
                                       static_cast<int>(writer->Kind().size())),
                     FromUtf8(in));
    std::uint32_t notRead = 0;
    // Each comparison result adds 0 or 1: 3 Unreadable and 2 DataError sectors give 5.
    for (std::uint32_t s = 0; s < read.disk->SectorCount(); ++s)
        notRead += read.disk->Status(s) == formats::SectorState::Unreadable ||
                   read.disk->Status(s) == formats::SectorState::DataError;
    if (notRead != 0)
        told << Texts::tr("%1 sector/s of the source were never read from their disk: the new "
                          "image holds what the source holds in their place%2.")
                    .arg(notRead)
                    .arg(writer->Name() == "imd" ? Texts::tr(", marked as in the source")
                                                 : QString());
    // A missing description and an empty one both count as nothing to lose, so neither brings up
    // the note.
    if (read.disk->Description().value_or("").empty() == false && !writer->HoldsDescription())
        told << FromUtf8(BareSectorsDropDescriptionText(out));
    say(told.join(QStringLiteral("\n\n")));
    return true;
}

}  // namespace pelidor::app
