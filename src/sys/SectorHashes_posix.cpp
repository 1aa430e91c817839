// The hash functions of a POSIX system: Nettle and zlib, loaded on the first hash.
#include "sys/SectorHashes.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "sys/LoadedLibrary.h"
#include "sys/SectorHashesInternal.h"

namespace pelidor::sys {
namespace {

// Nettle and zlib are loaded on the first hash, not linked: every pelidor-cli run paid for
// loading them (about a quarter of a millisecond, a tenth of a listing's whole run) while only
// the hashing commands use them. The sonames come from the libraries the build found.
struct HashLibrary {
    decltype(&nettle_sha256_init) sha256Init = nullptr;
    decltype(&nettle_sha256_update) sha256Update = nullptr;
    decltype(&nettle_sha256_digest) sha256Digest = nullptr;
    decltype(&nettle_md5_init) md5Init = nullptr;
    decltype(&nettle_md5_update) md5Update = nullptr;
    decltype(&nettle_md5_digest) md5Digest = nullptr;
    decltype(&nettle_sha1_init) sha1Init = nullptr;
    decltype(&nettle_sha1_update) sha1Update = nullptr;
    decltype(&nettle_sha1_digest) sha1Digest = nullptr;
    decltype(&::crc32) crc32 = nullptr;
    std::string failure;  // empty once every function is bound

    HashLibrary() {
        void* nettle = LoadSharedLibrary(PELIDOR_NETTLE_SONAME, failure);
        void* zlib = nettle != nullptr ? LoadSharedLibrary(PELIDOR_ZLIB_SONAME, failure) : nullptr;
        if (zlib == nullptr) {
            return;
        }
        if (!Bind(nettle, "nettle_sha256_init", sha256Init) ||
            !Bind(nettle, "nettle_sha256_update", sha256Update) ||
            !Bind(nettle, "nettle_sha256_digest", sha256Digest) ||
            !Bind(nettle, "nettle_md5_init", md5Init) ||
            !Bind(nettle, "nettle_md5_update", md5Update) ||
            !Bind(nettle, "nettle_md5_digest", md5Digest) ||
            !Bind(nettle, "nettle_sha1_init", sha1Init) ||
            !Bind(nettle, "nettle_sha1_update", sha1Update) ||
            !Bind(nettle, "nettle_sha1_digest", sha1Digest) || !Bind(zlib, "crc32", crc32)) {
            failure = BindFailure("a hash function is missing");
        }
    }
};

const HashLibrary* LoadedOrSay(std::string* why) {
    static const HashLibrary lib;
    if (!lib.failure.empty()) {
        if (why != nullptr) {
            *why = lib.failure;
        }
        return nullptr;
    }
    return &lib;
}

std::string Sha256Hex(const HashLibrary& lib, std::span<const std::uint8_t> bytes) {
    sha256_ctx sha;
    lib.sha256Init(&sha);
    lib.sha256Update(&sha, bytes.size(), bytes.data());
    std::uint8_t sha256[SHA256_DIGEST_SIZE];
    lib.sha256Digest(&sha, sizeof sha256, sha256);
    return Hex(sha256, sizeof sha256);
}

std::string Md5Hex(const HashLibrary& lib, std::span<const std::uint8_t> bytes) {
    md5_ctx md;
    lib.md5Init(&md);
    lib.md5Update(&md, bytes.size(), bytes.data());
    std::uint8_t md5[MD5_DIGEST_SIZE];
    lib.md5Digest(&md, sizeof md5, md5);
    return Hex(md5, sizeof md5);
}

std::string Sha1Hex(const HashLibrary& lib, std::span<const std::uint8_t> bytes) {
    sha1_ctx sha1;
    lib.sha1Init(&sha1);
    lib.sha1Update(&sha1, bytes.size(), bytes.data());
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    lib.sha1Digest(&sha1, sizeof digest, digest);
    return Hex(digest, sizeof digest);
}

}  // namespace

std::optional<SectorHashes> HashSectors(std::span<const std::uint8_t> bytes, std::string* why) {
    const HashLibrary* lib = LoadedOrSay(why);
    if (lib == nullptr) {
        return std::nullopt;
    }
    uLong crc = lib->crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const uInt n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, UINT_MAX));
        crc = lib->crc32(crc, bytes.data() + at, n);
        at += n;
    }
    return SectorHashes{Sha256Hex(*lib, bytes), Md5Hex(*lib, bytes),
                        Crc32Hex(static_cast<std::uint32_t>(crc)), Sha1Hex(*lib, bytes)};
}

std::optional<ContentHashes> HashContents(std::span<const std::uint8_t> bytes, std::string* why) {
    const HashLibrary* lib = LoadedOrSay(why);
    if (lib == nullptr) {
        return std::nullopt;
    }
    return ContentHashes{Md5Hex(*lib, bytes), Sha1Hex(*lib, bytes), Sha256Hex(*lib, bytes)};
}

}  // namespace pelidor::sys
