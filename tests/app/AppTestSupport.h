// Shared pieces of the window tests: one QApplication for the whole run, a platform whose
// identifier and drive B: the test chooses, and a fixture that creates the program's windows.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/AppWindows.h"
#include "drive/Platform.h"

namespace pelidor::app::test {

// Answers the two questions the main window asks at creation; every drive operation fails.
class FakePlatform : public platform::Platform {
  public:
    int id = 2;
    bool driveB = true;

    int PlatformId() const override { return id; }
    bool DriveBPresent() override { return driveB; }
    std::string DriveDevicePath(int) override { return {}; }
    std::unique_ptr<platform::RawDrive> OpenRawDrive(int, bool, platform::OsError* error) override;
    std::unique_ptr<platform::VwinDevice> OpenVwin32(std::uint8_t*, std::size_t) override {
        return nullptr;
    }
    std::optional<std::int64_t> GetDiskSize(int, platform::OsError* error) override;
    bool FindFiles(const std::string&, std::vector<platform::FoundFile>&) override { return false; }
};

// CreateWindows() builds the windows as start-up does, over a FakePlatform.
class AppTest : public ::testing::Test {
  protected:
    void TearDown() override { windows.reset(); }
    AppWindows& CreateWindows();
    TForm1& Form1() { return *windows->Form1; }

    FakePlatform fake;
    std::unique_ptr<AppWindows> windows;
};

// Lets queued events run for about `ms` milliseconds.
void PumpEvents(int ms = 50);

}  // namespace pelidor::app::test
