#include "transfer/FilesHit.h"

#include "fat/FatVolume.h"
#include "image/ImageFile.h"

namespace pelidor {

FilesHit DescribeFilesHit(fat::SectorSource& source, const std::vector<std::uint32_t>& unreadable) {
    FilesHit hit;
    if (unreadable.empty()) {
        return hit;
    }
    std::string why;
    const auto volume = fat::FatVolume::Open(source, &why);
    if (!volume) {
        hit.note = "the files cannot be named: " + why;
        return hit;
    }
    hit.lines = fat::DescribeSectors(*volume, unreadable);
    return hit;
}

FilesHit DescribeFilesHitInImage(const std::filesystem::path& image,
                                 const std::vector<std::uint32_t>& unreadable) {
    if (unreadable.empty()) {
        return {};
    }
    ImageFileContents contents;
    std::vector<std::uint8_t> sectors;
    const ImageReadStatus read = ReadImageFile(image, contents);
    std::string problem = ImageReadMessage(read, image.string());
    if (read == ImageReadStatus::Ok) {
        problem = SectorStatusMessage(ExtractSectors(contents, sectors));
    }
    if (!problem.empty()) {
        FilesHit hit;
        hit.note = "the image cannot be read back: " + problem;
        return hit;
    }
    fat::MemorySectorSource source(sectors, unreadable);
    return DescribeFilesHit(source, unreadable);
}

std::vector<std::string> FilesHitText(const FilesHit& hit) {
    std::vector<std::string> text = hit.lines;
    if (!hit.note.empty()) {
        text.push_back(hit.note);
    }
    return text;
}

}  // namespace pelidor
