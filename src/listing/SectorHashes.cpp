#include "listing/SectorHashes.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include "sys/LoadedLibrary.h"
#endif

#include <algorithm>
#include <climits>
#include <vector>

#ifdef _WIN32
// Exported by ntdll on every Windows NT (and by wine); no SDK header declares it.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);
#endif

namespace pelidor {
namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string Crc32Hex(std::uint32_t crc) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(crc >> 24),
                                   static_cast<std::uint8_t>(crc >> 16),
                                   static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc)};
    return Hex(bytes, 4);
}

#ifdef _WIN32

std::optional<std::string> Digest(LPCWSTR algorithm, std::span<const std::uint8_t> bytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0))) {
        return std::nullopt;
    }
    std::optional<std::string> out;
    DWORD length = 0;
    ULONG got = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_HASH_LENGTH,
                                         reinterpret_cast<PUCHAR>(&length), sizeof length, &got,
                                         0)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size();) {
            const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
            ok = BCRYPT_SUCCESS(
                BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + at), n, 0));
            at += n;
        }
        std::vector<std::uint8_t> digest(length);
        if (ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), length, 0))) {
            out = Hex(digest.data(), digest.size());
        }
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}

std::optional<SectorHashes> Compute(std::span<const std::uint8_t> bytes, std::string* why) {
    if (why != nullptr) {
        *why = "the system's hash functions failed";
    }
    auto sha256 = Digest(BCRYPT_SHA256_ALGORITHM, bytes);
    auto md5 = Digest(BCRYPT_MD5_ALGORITHM, bytes);
    auto sha1 = Digest(BCRYPT_SHA1_ALGORITHM, bytes);
    if (!sha256 || !md5 || !sha1) {
        return std::nullopt;
    }
    DWORD crc = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const INT n = static_cast<INT>(std::min<std::size_t>(bytes.size() - at, INT_MAX));
        crc = RtlComputeCrc32(crc, bytes.data() + at, n);
        at += static_cast<std::size_t>(n);
    }
    return SectorHashes{*sha256, *md5, Crc32Hex(crc), *sha1};
}

std::optional<ContentHashes> ComputeContent(std::span<const std::uint8_t> bytes,
                                            std::string* why) {
    auto md5 = Digest(BCRYPT_MD5_ALGORITHM, bytes);
    auto sha1 = Digest(BCRYPT_SHA1_ALGORITHM, bytes);
    auto sha256 = Digest(BCRYPT_SHA256_ALGORITHM, bytes);
    if (!md5 || !sha1 || !sha256) {
        if (why != nullptr) {
            *why = "the system's hash functions failed";
        }
        return std::nullopt;
    }
    return ContentHashes{*md5, *sha1, *sha256};
}

#else

// Nettle and zlib are loaded on the first hash, not linked: every pelidor-cli run paid for
// loading them (about a quarter of a millisecond, a tenth of a listing's whole run) while only
// info --hash and batch saves use them. The sonames come from the libraries the build found.
using sys::Bind;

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
        void* nettle = sys::LoadSharedLibrary(PELIDOR_NETTLE_SONAME, failure);
        void* zlib = nettle != nullptr ? sys::LoadSharedLibrary(PELIDOR_ZLIB_SONAME, failure) : nullptr;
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
            failure = sys::BindFailure("a hash function is missing");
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

std::optional<SectorHashes> Compute(std::span<const std::uint8_t> bytes, std::string* why) {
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

std::optional<ContentHashes> ComputeContent(std::span<const std::uint8_t> bytes,
                                            std::string* why) {
    const HashLibrary* lib = LoadedOrSay(why);
    if (lib == nullptr) {
        return std::nullopt;
    }
    return ContentHashes{Md5Hex(*lib, bytes), Sha1Hex(*lib, bytes), Sha256Hex(*lib, bytes)};
}

#endif

}  // namespace

std::optional<SectorHashes> HashSectors(std::span<const std::uint8_t> bytes, std::string* why) {
    return Compute(bytes, why);
}

std::optional<ContentHashes> HashContents(std::span<const std::uint8_t> bytes, std::string* why) {
    return ComputeContent(bytes, why);
}

}  // namespace pelidor
