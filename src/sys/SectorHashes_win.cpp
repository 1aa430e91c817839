// The hash functions of Windows: CNG (bcrypt) and ntdll's RtlComputeCrc32.
#include "sys/SectorHashes.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <vector>

#include "sys/SectorHashesInternal.h"

// Exported by ntdll on every Windows NT (and by wine); no SDK header declares it.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace pelidor::sys {
namespace {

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

}  // namespace

std::optional<SectorHashes> HashSectors(std::span<const std::uint8_t> bytes, std::string* why) {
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

std::optional<ContentHashes> HashContents(std::span<const std::uint8_t> bytes, std::string* why) {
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

}  // namespace pelidor::sys
