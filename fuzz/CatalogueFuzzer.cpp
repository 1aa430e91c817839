// A catalogue database file from outside (a copy from another station, a damaged disk): opened,
// brought to the current schema or refused, then every query the commands make. Nothing may
// crash or read out of bounds, whatever the file holds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/Catalogue.h"

using namespace pelidor;

namespace {

const std::string& DatabasePath() {
    static const std::string path = [] {
        // In memory where there is a tmpfs: SQLite flushes the file when it changes the schema.
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/pelidor-fuzz-catalogue-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return std::string(name.data());
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = DatabasePath();
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    std::remove((path + "-journal").c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)) {
        std::abort();
    }
    std::fclose(f);
    std::string why;
    auto catalogue = catalog::Catalogue::Open(path, why);
    if (!catalogue) {
        if (why.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    (void)catalogue->Lookup("/a.img", 1474560, 0);
    (void)catalogue->SearchPattern("*");
    (void)catalogue->SearchPattern("readme.txt");
    (void)catalogue->SearchHash(catalog::HashKind::Sha256, std::string(64, 'a'));
    (void)catalogue->DuplicateImages();
    (void)catalogue->DuplicateFiles();
    (void)catalogue->ExportRows();
    (void)catalogue->ImagePaths();
    return 0;
}
