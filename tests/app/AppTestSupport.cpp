#include "AppTestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/RecentFiles.h"

namespace pelidor::app::test {

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The window tests never need a display; a developer may still choose another
        // platform through the environment.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        static int argc = 1;
        static char name[] = "pelidor_app_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Pelidor"));
        // The window's remembered files, folders and place live in a folder of this run,
        // never in the user's settings.
        settings_ = std::make_unique<QTemporaryDir>();
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settings_->path());
    }
    void TearDown() override {
        app_.reset();
        settings_.reset();
    }

  private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QTemporaryDir> settings_;
};

// Every test starts with nothing remembered from an earlier one.
class FreshSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ProgramSettings().clear(); }
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
[[maybe_unused]] const bool kFreshSettings = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return true;
}();

}  // namespace

std::unique_ptr<platform::RawDrive> FakePlatform::OpenRawDrive(int, bool,
                                                               platform::OsError* error) {
    if (error)
        *error = {2, "no such device"};
    return nullptr;
}

std::optional<std::int64_t> FakePlatform::GetDiskSize(int, platform::OsError* error) {
    if (error)
        *error = {2, "no such device"};
    return std::nullopt;
}

AppWindows& AppTest::CreateWindows() {
    windows = CreateAppWindows(fake);
    return *windows;
}

void PumpEvents(int ms) {
    QTest::qWait(ms);
}

}  // namespace pelidor::app::test
