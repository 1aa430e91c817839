// The settings file is opened as image files are: a FIFO at its path is never waited on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSettings>
#include <chrono>
#include <filesystem>
#include <future>

#include "app/RecentFiles.h"

namespace pelidor::app {
namespace {

TEST(SettingsFile, AFifoThereIsNeitherWaitedOnNorWritten) {
    const std::filesystem::path file = ProgramSettings().fileName().toStdString();
    ASSERT_FALSE(file.empty());
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    struct RemoveFifo {
        std::filesystem::path path;
        ~RemoveFifo() { std::filesystem::remove(path); }
    } removeFifo{file};

    auto run = std::async(std::launch::async, [] {
        AddRecentImageFile(QStringLiteral("/x/a.pld"));
        return RecentImageFiles();
    });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Give the waiting reader a writer and an end, so that the test can end.
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        run.wait();
        FAIL() << "the settings waited on a FIFO";
    }
    EXPECT_TRUE(run.get().isEmpty()) << "nothing is stored while the file is a FIFO";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace pelidor::app
