// The Windows platform: the raw drive devices \\.\A: and \\.\B:, the VWIN32 device, and the
// Win32 disk and file-search services. Built only under _WIN32.
#include "drive/Platform.h"

#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/ImageHeader.h"
#include "drive/DriveGeometryMedia.h"
#include "drive/FloppyController.h"
#include "drive/VwinEmulation.h"
#include "sys/Utf8Path.h"

namespace pelidor::platform {

namespace {

// DriveGeometryMedia's media types are the system's.
static_assert(static_cast<int>(WindowsMediaType::kF5_1Pt2_512) == F5_1Pt2_512);
static_assert(static_cast<int>(WindowsMediaType::kF3_1Pt44_512) == F3_1Pt44_512);
static_assert(static_cast<int>(WindowsMediaType::kF3_2Pt88_512) == F3_2Pt88_512);
static_assert(static_cast<int>(WindowsMediaType::kF3_20Pt8_512) == F3_20Pt8_512);
static_assert(static_cast<int>(WindowsMediaType::kF3_720_512) == F3_720_512);
static_assert(static_cast<int>(WindowsMediaType::kF5_360_512) == F5_360_512);
static_assert(static_cast<int>(WindowsMediaType::kF5_320_512) == F5_320_512);
static_assert(static_cast<int>(WindowsMediaType::kF5_320_1024) == F5_320_1024);
static_assert(static_cast<int>(WindowsMediaType::kF5_180_512) == F5_180_512);
static_assert(static_cast<int>(WindowsMediaType::kF5_160_512) == F5_160_512);
static_assert(static_cast<int>(WindowsMediaType::kRemovableMedia) == RemovableMedia);
static_assert(static_cast<int>(WindowsMediaType::kFixedMedia) == FixedMedia);

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string s = n != 0 && text != nullptr ? std::string(text, n) : "system error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) {
        s.pop_back();
    }
    return s;
}

OsError WinError(DWORD code, bool writing) {
    OsError e{static_cast<int>(code), SystemMessage(code), OsErrorKind::kOther, kDosGeneralFailure};
    switch (code) {
        case ERROR_NOT_READY:
            e.kind = OsErrorKind::kNoMedium;
            e.dosCode = kDosNotReady;
            break;
        case ERROR_UNRECOGNIZED_MEDIA:
        case ERROR_NOT_DOS_DISK:
        case ERROR_UNRECOGNIZED_VOLUME:
            e.kind = OsErrorKind::kNotFormatted;
            e.dosCode = 7;
            break;
        case ERROR_WRITE_PROTECT:
            e.kind = OsErrorKind::kWriteProtected;
            e.dosCode = kDosWriteProtected;
            break;
        case ERROR_ACCESS_DENIED:
            e.kind = writing ? OsErrorKind::kWriteProtected : OsErrorKind::kPermission;
            e.dosCode = writing ? kDosWriteProtected : kDosNotReady;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            e.kind = OsErrorKind::kBusy;
            e.dosCode = kDosNotReady;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_UNIT:
            e.kind = OsErrorKind::kNoDrive;
            e.dosCode = kDosNotReady;
            break;
        case ERROR_CRC:
            e.dosCode = kDosCrcError;
            break;
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_HANDLE_EOF:
        case ERROR_DISK_FULL:
            e.dosCode = kDosSectorNotFound;
            break;
        case ERROR_READ_FAULT:
            e.dosCode = kDosReadFault;
            break;
        case ERROR_WRITE_FAULT:
            e.dosCode = kDosWriteFault;
            break;
        default:
            e.dosCode = writing ? kDosWriteFault : kDosReadFault;
            break;
    }
    return e;
}

void SetError(OsError* out, OsError e) {
    if (out != nullptr) {
        *out = std::move(e);
    }
}

class WindowsRawDrive : public RawDrive {
public:
    // `fileSize`: the size of the medium, which writes never go past; 0 when unknown.
    WindowsRawDrive(HANDLE h, OsError writeRefusal, std::uint64_t fileSize)
        : h_(h), writeRefusal_(std::move(writeRefusal)), fileSize_(fileSize) {}
    ~WindowsRawDrive() override { CloseHandle(h_); }
    WindowsRawDrive(const WindowsRawDrive&) = delete;
    WindowsRawDrive& operator=(const WindowsRawDrive&) = delete;

    long long Read(std::uint8_t* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!ReadFile(h_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) {
                return 0;  // the end of the medium, as a file reports it
            }
            last_ = WinError(code, false);
            return -1;
        }
        return got;
    }

    long long Write(const std::uint8_t* buffer, std::size_t size) override {
        if (writeRefusal_.kind == OsErrorKind::kWriteProtected) {
            last_ = writeRefusal_;
            return -1;
        }
        if (fileSize_ != 0) {
            LARGE_INTEGER zero{}, at{};
            if (!SetFilePointerEx(h_, zero, &at, FILE_CURRENT) ||
                static_cast<std::uint64_t>(at.QuadPart) >= fileSize_) {
                last_ = WinError(ERROR_DISK_FULL, true);
                return -1;
            }
            size = static_cast<std::size_t>(
                std::min<std::uint64_t>(size, fileSize_ - static_cast<std::uint64_t>(at.QuadPart)));
        }
        DWORD put = 0;
        if (!WriteFile(h_, buffer, static_cast<DWORD>(size), &put, nullptr)) {
            last_ = WinError(GetLastError(), true);
            return -1;
        }
        // The data is on the medium before the write reports success.
        if (!FlushFileBuffers(h_)) {
            last_ = WinError(GetLastError(), true);
            return -1;
        }
        return put;
    }

    bool Seek(std::uint64_t offset) override {
        LONG high = static_cast<LONG>(offset >> 32);
        const DWORD low = SetFilePointer(h_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
            last_ = WinError(GetLastError(), false);
            return false;
        }
        return true;
    }

    const OsError& LastError() const override { return last_; }

    std::optional<std::uint64_t> MediumBytes() const override {
        return fileSize_ != 0 ? std::optional<std::uint64_t>(fileSize_) : std::nullopt;
    }

private:
    HANDLE h_;
    OsError writeRefusal_;
    std::uint64_t fileSize_;
    OsError last_;
};

class WindowsVwin : public VwinDevice {
public:
    explicit WindowsVwin(HANDLE h) : h_(h) {}
    ~WindowsVwin() override { CloseHandle(h_); }
    WindowsVwin(const WindowsVwin&) = delete;
    WindowsVwin& operator=(const WindowsVwin&) = delete;

    bool DeviceIoControl(std::uint32_t code, VwinRegisters& regs) override {
        // The block is seven 32-bit fields in DIOC_REGISTERS order, without padding.
        DWORD returned = 0;
        return ::DeviceIoControl(h_, code, &regs, sizeof regs, &regs, sizeof regs, &returned,
                                 nullptr) != 0;
    }

private:
    HANDLE h_;
};

// Opens a drive device or an image file. A device path (\\.\X:) is not size-checked.
std::unique_ptr<RawDrive> OpenWin(const std::string& path, bool forWriting, bool isDevice,
                                  OsError* error) {
    std::uint64_t fileSize = 0;
    if (!isDevice) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(sys::WideFromUtf8(path).c_str(), GetFileExInfoStandard,
                                  &data)) {
            SetError(error, WinError(GetLastError(), false));
            return nullptr;
        }
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            SetError(error, OsError{0, "neither a drive nor a disk image file",
                                    OsErrorKind::kNotADisk, kDosNotReady});
            return nullptr;
        }
        fileSize = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        if (MediaByByteSize(fileSize) == nullptr) {
            SetError(error, OsError{0,
                                    "the file's size (" + std::to_string(fileSize) +
                                        " bytes) is not that of a " +
                                        MediaSizeNamesText() + " floppy disk",
                                    OsErrorKind::kNotADisk, kDosNotReady});
            return nullptr;
        }
    }
    const DWORD access = forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share = forWriting ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                   : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const std::wstring widePath = sys::WideFromUtf8(path);
    HANDLE h = CreateFileW(widePath.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    OsError writeRefusal;
    if (h == INVALID_HANDLE_VALUE && forWriting && !isDevice &&
        GetLastError() == ERROR_ACCESS_DENIED) {
        h = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        writeRefusal = OsError{ERROR_WRITE_PROTECT, "the image file is read-only",
                               OsErrorKind::kWriteProtected, kDosWriteProtected};
    }
    if (h == INVALID_HANDLE_VALUE) {
        SetError(error, WinError(GetLastError(), false));
        return nullptr;
    }
    if (isDevice) {
        DWORD returned = 0;
        GET_LENGTH_INFORMATION length{};
        LARGE_INTEGER size{};
        if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                            &returned, nullptr)) {
            fileSize = static_cast<std::uint64_t>(length.Length.QuadPart);
            // A disk volume with a mounted file system refuses raw writes, and its cache would
            // outlive the new contents: it is locked and dismounted until the handle closes.
            if (forWriting) {
                if (!DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned,
                                     nullptr)) {
                    OsError e = WinError(GetLastError(), false);
                    e.kind = OsErrorKind::kBusy;
                    e.dosCode = kDosNotReady;
                    e.message = "the drive is in use (close every window and file open on it)";
                    CloseHandle(h);
                    SetError(error, std::move(e));
                    return nullptr;
                }
                DeviceIoControl(h, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned,
                                nullptr);
            }
        } else if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
            // A drive letter mapped to an image file (as wine's dosdevices do): its size
            // bounds the writes, as the end of a real medium does.
            fileSize = static_cast<std::uint64_t>(size.QuadPart);
        }
        // A floppy drive's medium is the one its geometry names (a DMF disk reports the 1.44MB
        // media type with 21 sectors a track): the disk's size is that medium's.
        DISK_GEOMETRY geometry{};
        if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                            sizeof geometry, &returned, nullptr)) {
            if (const MediaEntry* media = MediaOfDriveGeometry(
                    static_cast<int>(geometry.MediaType), geometry.Cylinders.QuadPart,
                    geometry.TracksPerCylinder, geometry.SectorsPerTrack,
                    geometry.BytesPerSector)) {
                fileSize = media->Bytes();
            }
        }
    }
    return std::make_unique<WindowsRawDrive>(h, std::move(writeRefusal), fileSize);
}

// The platform id that GetVersionExA reports for this system.
int SystemPlatformId() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info)) {
        return 2;
    }
#pragma GCC diagnostic pop
    return static_cast<int>(info.dwPlatformId);
}

class WindowsPlatform : public Platform {
public:
    // $PELIDOR_PLATFORM_ID when it is 0, 1 or 2 (to run the VWIN32 path on the NT family, over
    // the emulation), else the system's own id.
    int PlatformId() const override {
        const char* env = std::getenv("PELIDOR_PLATFORM_ID");
        if (env != nullptr && (std::strcmp(env, "0") == 0 || std::strcmp(env, "1") == 0 ||
                               std::strcmp(env, "2") == 0)) {
            return env[0] - '0';
        }
        return SystemPlatformId();
    }

    bool DriveBPresent() override { return (GetLogicalDrives() & 2u) != 0; }

    std::string DriveDevicePath(int drive) override {
        return drive == 1 ? "\\\\.\\B:" : "\\\\.\\A:";
    }

    std::unique_ptr<RawDrive> OpenRawDrive(int drive, bool forWriting, OsError* error) override {
        return OpenWin(DriveDevicePath(drive), forWriting, true, error);
    }

    // The VWIN32 device on the Windows 95/98 family; on the NT family, which has none, its
    // emulation over the raw drive devices \\.\A: and \\.\B:.
    std::unique_ptr<VwinDevice> OpenVwin32(std::uint8_t* transferBuffer,
                                           std::size_t bufferSize) override {
        if (SystemPlatformId() == 2) {
            return std::make_unique<VwinEmulation>(*this, transferBuffer, bufferSize);
        }
        HANDLE h = CreateFileW(L"\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<WindowsVwin>(h);
    }

    std::optional<std::int64_t> GetDiskSize(int drive, OsError* error) override {
        wchar_t root[] = L"A:\\";
        root[0] = static_cast<wchar_t>(L'A' + drive);
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                               &totalClusters)) {
            OsError e = WinError(GetLastError(), false);
            // No disk and an unformatted disk look alike here; anything but a missing drive,
            // a refused access or a busy drive is asked for again.
            if (e.kind == OsErrorKind::kOther) {
                e.kind = OsErrorKind::kNoMedium;
            }
            SetError(error, std::move(e));
            return std::nullopt;
        }
        return std::int64_t{sectorsPerCluster} * bytesPerSector * totalClusters;
    }

    // The wide search gives each long name whole; the ANSI one would turn every character
    // outside the system's code page into '?'.
    bool FindFiles(const std::string& pattern, std::vector<FoundFile>& out) override {
        out.clear();
        WIN32_FIND_DATAW data{};
        HANDLE h = FindFirstFileW(sys::WideFromUtf8(pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        // Bounded by the root directory's size: a FAT12 root holds at most a few hundred
        // entries; the limit only guards against a misbehaving file system.
        for (int i = 0; i < 65536; ++i) {
            const std::string name = sys::Utf8FromWide(data.cFileName);
            if (name != "." && name != "..") {
                out.push_back(FoundFile{name, data.dwFileAttributes});
            }
            if (!FindNextFileW(h, &data)) {
                break;
            }
        }
        FindClose(h);
        return !out.empty();
    }
};

}  // namespace

std::unique_ptr<RawDrive> OpenPathDrive(const std::string& path, bool forWriting,
                                        OsError* error) {
    if (path.empty()) {
        SetError(error, OsError{0, "no floppy drive is attached", OsErrorKind::kNoDrive,
                                kDosNotReady});
        return nullptr;
    }
    const bool isDevice = path.rfind("\\\\.\\", 0) == 0;
    return OpenWin(path, forWriting, isDevice, error);
}

// Windows' own floppy driver finds each disk's geometry itself (DMF included) and takes none
// from a program; formatting another medium would need IOCTL_DISK_FORMAT_TRACKS, which the
// program does not send. So no drive is one whose geometry the program steers.
FloppyDriveInfo FloppyDriveAtPath(const std::string& path) {
    (void)path;
    return {};
}

std::unique_ptr<FloppyController> OpenFloppyControllerAtPath(const std::string& path,
                                                             OsError* error) {
    (void)path;
    SetError(error, OsError{0, "the system's floppy driver sets the geometry itself",
                            OsErrorKind::kNoDrive, kDosNotReady});
    return nullptr;
}

Platform& NativePlatform() {
    static WindowsPlatform platform;
    return platform;
}

}  // namespace pelidor::platform

#endif  // _WIN32
