#include "cli/SectorHashes.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <nettle/md5.h>
#include <nettle/sha2.h>
#include <zlib.h>
#endif

#include <algorithm>
#include <climits>
#include <vector>

#ifdef _WIN32
// Exported by ntdll on every Windows NT (and by wine); no SDK header declares it.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);
#endif

namespace pelidor::cli {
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

std::optional<SectorHashes> Compute(std::span<const std::uint8_t> bytes) {
    auto sha256 = Digest(BCRYPT_SHA256_ALGORITHM, bytes);
    auto md5 = Digest(BCRYPT_MD5_ALGORITHM, bytes);
    if (!sha256 || !md5) {
        return std::nullopt;
    }
    DWORD crc = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const INT n = static_cast<INT>(std::min<std::size_t>(bytes.size() - at, INT_MAX));
        crc = RtlComputeCrc32(crc, bytes.data() + at, n);
        at += static_cast<std::size_t>(n);
    }
    return SectorHashes{*sha256, *md5, Crc32Hex(crc)};
}

#else

std::optional<SectorHashes> Compute(std::span<const std::uint8_t> bytes) {
    sha256_ctx sha;
    sha256_init(&sha);
    sha256_update(&sha, bytes.size(), bytes.data());
    std::uint8_t sha256[SHA256_DIGEST_SIZE];
    sha256_digest(&sha, sizeof sha256, sha256);
    md5_ctx md;
    md5_init(&md);
    md5_update(&md, bytes.size(), bytes.data());
    std::uint8_t md5[MD5_DIGEST_SIZE];
    md5_digest(&md, sizeof md5, md5);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const uInt n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, UINT_MAX));
        crc = crc32(crc, bytes.data() + at, n);
        at += n;
    }
    return SectorHashes{Hex(sha256, sizeof sha256), Hex(md5, sizeof md5),
                        Crc32Hex(static_cast<std::uint32_t>(crc))};
}

#endif

}  // namespace

std::optional<SectorHashes> HashSectors(std::span<const std::uint8_t> bytes) {
    return Compute(bytes);
}

}  // namespace pelidor::cli
