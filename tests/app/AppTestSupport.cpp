#include "AppTestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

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
        // Remembered options go to a folder of this run, never to the user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
    QTemporaryDir settings_;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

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
    windows = CreateAppWindows();
    return *windows;
}

void PumpEvents(int ms) {
    QTest::qWait(ms);
}

}  // namespace pelidor::app::test
