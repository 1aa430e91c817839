// The catalogue from the window: the search window over a catalogue that pelidor-cli built
// from disks made by mkfs.fat and mcopy, and the two settings that act on a saved image (its
// acquisition record, and adding it to the catalogue).
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "CommandTestSupport.h"
#include "FatTools.h"
#include "app/CatalogueWindow.h"
#include "app/RecentFiles.h"
#include "catalog/Catalogue.h"
#include "support/Skips.h"

namespace pelidor::app::test {
namespace {

namespace fs = std::filesystem;
using pelidor::test::HaveFatTools;
using pelidor::test::ReadAll;
using pelidor::test::WriteAll;
using pelidor::test::Quote;
using pelidor::test::RunTool;

const std::string kCli = std::string(PELIDOR_CLI_DIR) + "/pelidor-cli";

// The 64 hex digits sha256sum gives for `file`.
std::string Sha256Sum(const fs::path& file) {
    std::string out;
    EXPECT_TRUE(RunTool("sha256sum " + Quote(file.string()), &out));
    return out.substr(0, 64);
}

// Whether a library whose file name holds `name` is loaded in this process.
bool Loaded(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos)
            return true;
    }
    return false;
}

QAction* Item(TForm1& form, const char* name) {
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

class CatalogueFromWindow : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!HaveFatTools()) {
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat and mtools are needed");
        }
        // The window runs the pelidor-cli it finds on PATH (none is beside the test).
        qputenv("PATH", QByteArray(PELIDOR_CLI_DIR) + ":" + path_);
    }
    void TearDown() override {
        CommandTest::TearDown();
        qputenv("PATH", path_);
    }
    const QByteArray path_ = qgetenv("PATH");
    // A disk image of `kilobytes` made by mkfs.fat, holding `files` (name on the disk, local
    // file) copied in by mcopy.
    fs::path MakeDisk(const std::string& name, int kilobytes,
                      const std::vector<std::pair<std::string, fs::path>>& files) {
        const fs::path image = dir / name;
        EXPECT_TRUE(RunTool("mkfs.fat -C " + Quote(image.string()) + " " +
                            std::to_string(kilobytes) + " >/dev/null"));
        for (const auto& [inside, local] : files) {
            const auto slash = inside.rfind('/');
            if (slash != std::string::npos && slash > 0)
                RunTool("mmd -D s -i " + Quote(image.string()) + " ::" + inside.substr(0, slash) +
                        " 2>/dev/null");
            EXPECT_TRUE(RunTool("mcopy -i " + Quote(image.string()) + " " +
                                Quote(local.string()) + " ::" + inside));
        }
        return image;
    }
    fs::path Text(const std::string& name, const std::string& text) {
        const fs::path file = dir / name;
        WriteAll(file, std::vector<std::uint8_t>(text.begin(), text.end()));
        return file;
    }
};

// Found files fill the table (image, path, size, modified, SHA-256), by name in any case, by
// a wildcard and by hash; a catalogue that is not there is said and not made; Open Image
// takes the row's image into the main window.
TEST_F(CatalogueFromWindow, SearchFindsFilesByNameAndHashAndOpensTheirImage) {
    const fs::path program = Text("wp51.exe", std::string(3000, 'W') + "perfect");
    const fs::path readme = Text("readme.txt", "first disk\r\n");
    const fs::path notes = Text("notes.txt", "second disk\r\n");
    const fs::path first =
        MakeDisk("first.img", 1440, {{"/README.TXT", readme}, {"/GAMES/WP51.EXE", program}});
    const fs::path second = MakeDisk("second.img", 720, {{"/WP51.EXE", program}, {"/NOTES.TXT", notes}});
    const fs::path db = dir / "collection.sqlite";
    ASSERT_TRUE(RunTool(Quote(kCli) + " catalog " + Quote(db.string()) + " add " +
                        Quote(first.string()) + " " + Quote(second.string()) + " >/dev/null"));

    CreateWindows();
    TestForm1& form = Form1();
    // The window starts without the catalogue's client libraries; a search loads them.
    EXPECT_FALSE(Loaded("libsqlite3"));
    EXPECT_FALSE(Loaded("libpq"));
    QAction* search = Item(form, "SearchCatalogue1");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), "Searc&h Catalogue...");  // &C is Check for Bad Sectors
    search->trigger();
    auto* window = form.findChild<CatalogueWindow*>(QStringLiteral("CatalogueWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());

    // A catalogue that is not there is named, and no file is made for it.
    const fs::path missing = dir / "no-such.sqlite";
    window->CatalogueName->setText(QString::fromStdString(missing.string()));
    window->SearchText->setText(QStringLiteral("*"));
    window->Search();
    EXPECT_EQ(window->Results->rowCount(), 0);
    EXPECT_TRUE(window->Status->text().contains(QStringLiteral("There is no catalogue at")))
        << window->Status->text().toStdString();
    EXPECT_FALSE(fs::exists(missing));

    window->CatalogueName->setText(QString::fromStdString(db.string()));
    auto rows = [&] {
        std::vector<std::vector<std::string>> out;
        for (int r = 0; r < window->Results->rowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < window->Results->columnCount(); ++c)
                row.push_back(window->Results->item(r, c)->text().toStdString());
            out.push_back(row);
        }
        return out;
    };
    const std::string sha = Sha256Sum(program);
    const std::string size = std::to_string(fs::file_size(program));
    const std::vector<std::vector<std::string>> bothCopies = {
        {fs::absolute(first).string(), "/GAMES/WP51.EXE", size},
        {fs::absolute(second).string(), "/WP51.EXE", size}};
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> found;  // image, path, size
    };
    const std::vector<Case> cases = {
        {"Wp51.Exe", bothCopies},
        {"*.txt",
         {{fs::absolute(first).string(), "/README.TXT", "12"},
          {fs::absolute(second).string(), "/NOTES.TXT", "13"}}},
        {"/games/*", {bothCopies[0]}},
        {"", {}},  // nothing to find: nothing searched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        window->SearchText->setText(QString::fromLatin1(c.text));
        QTest::mouseClick(window->SearchButton, Qt::LeftButton);
        const auto found = rows();
        ASSERT_EQ(found.size(), c.found.size()) << window->Status->text().toStdString();
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(std::vector<std::string>(found[i].begin(), found[i].begin() + 3),
                      c.found[i]);
        }
    }
    // By the contents' SHA-256, in capitals as some tools print it: both copies, with their
    // times as DOS stored them and the hash sha256sum gives.
    window->SearchText->setText(QString::fromStdString(sha).toUpper());
    window->Search();
    const auto byHash = rows();
    ASSERT_EQ(byHash.size(), 2u) << window->Status->text().toStdString();
    for (const auto& row : byHash) {
        EXPECT_EQ(row[4], sha);
        EXPECT_EQ(row[3].size(), 19u) << row[3];  // "1994-03-07 11:42:10"
    }
    EXPECT_EQ(window->Status->text(), "2 files found.");
    EXPECT_TRUE(Loaded("libsqlite3"));
    EXPECT_FALSE(Loaded("libpq"));
    // The catalogue that opened is the one the window starts with next time.
    EXPECT_EQ(ProgramSettings().value(QLatin1String(kCatalogueKey)).toString().toStdString(),
              db.string());

    // Open Image: the second row's image becomes the main window's.
    EXPECT_FALSE(window->OpenImage->isEnabled());
    window->Results->selectRow(1);
    ASSERT_TRUE(window->OpenImage->isEnabled());
    QTest::mouseClick(window->OpenImage, Qt::LeftButton);
    EXPECT_EQ(form.ImageFileName, fs::absolute(second).string());
    EXPECT_TRUE(form.FromImage1->isEnabled());
    EXPECT_TRUE(Port().boxes.empty()) << Port().Texts().front();
}

// With both settings checked, a save writes IMAGE.dfxml beside the image and adds the image to
// the catalogue chosen last, with what the record says; unchecked, neither happens.
TEST_F(CatalogueFromWindow, ASaveWritesItsRecordAndIsAddedToTheCatalogue) {
    sim.Disk(0).Insert(Disk360WithReadme());
    const fs::path db = dir / "station.sqlite";
    ProgramSettings().setValue(QLatin1String(kCatalogueKey), QString::fromStdString(db.string()));
    CreateWindows();
    TestForm1& form = Form1();
    QAction* addSaved = Item(form, "AddSavedImages1");
    QAction* record = Item(form, "WriteRecord1");
    ASSERT_NE(addSaved, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(addSaved->isChecked());
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(addSaved->parent(), form.Options1);

    // Unchecked: the image alone.
    const fs::path plain = dir / "plain.pld";
    SetFileName(plain);
    Port().answers = {QtUserPort::BoxAnswer::Ok};
    form.SaveFromAClick();
    ASSERT_TRUE(fs::exists(plain));
    EXPECT_FALSE(fs::exists(plain.string() + ".dfxml"));
    EXPECT_FALSE(fs::exists(db));

    addSaved->setChecked(true);
    record->setChecked(true);
    EXPECT_TRUE(ProgramSettings().value(QLatin1String(kAddToCatalogueKey)).toBool());
    const fs::path image = dir / "saved.pld";
    SetFileName(image);
    auto* adder = form.findChild<CatalogueAdder*>(QStringLiteral("CatalogueAdder"));
    ASSERT_NE(adder, nullptr);
    QSignalSpy added(adder, &CatalogueAdder::AddFinished);
    Port().answers = {QtUserPort::BoxAnswer::Ok};
    form.SaveFromAClick();
    ASSERT_TRUE(fs::exists(image));

    const auto bytes = ReadAll(image.string() + ".dfxml");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<command>save</command>"), std::string::npos) << text;
    EXPECT_NE(text.find("<drive>A:</drive>"), std::string::npos) << text;
    EXPECT_NE(text.find("<medium>360KB 5.25 Disk</medium>"), std::string::npos) << text;
    EXPECT_NE(text.find("<outcome>0 unreadable</outcome>"), std::string::npos) << text;
    EXPECT_NE(text.find("<filename>README.TXT</filename>"), std::string::npos) << text;

    ASSERT_TRUE(added.count() > 0 || added.wait(60000)) << "pelidor-cli catalog add never ended";
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toString().toStdString(), image.string());
    EXPECT_TRUE(added.at(0).at(1).toBool()) << (Port().boxes.empty() ? "" : Port().Texts().back());
    std::string why;
    const auto catalogue = catalog::Catalogue::Open(db.string(), why);
    ASSERT_TRUE(catalogue) << why;
    const auto found = catalogue->SearchPattern("readme.txt");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().image, fs::absolute(image).string());
    const auto stored = catalogue->RecordOf(fs::absolute(image).string());
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->command, "save");
    EXPECT_EQ((*stored)->drive, "A:");
    EXPECT_EQ((*stored)->outcome, "0 unreadable");
    EXPECT_EQ((*stored)->path, fs::absolute(image).string() + ".dfxml");
}

// A catalogue that cannot take the image (here a folder stands where it should be) is said
// to the user, the image and its record kept.
// A PostgreSQL catalogue's password is never shown or kept in the settings: the status names
// the catalogue without it (nothing listens on port 1, so the connection is refused at once).
TEST_F(CatalogueFromWindow, APasswordInTheConnectionStringIsNeitherShownNorKept) {
    CreateWindows();
    TestForm1& form = Form1();
    QAction* search = Item(form, "SearchCatalogue1");
    ASSERT_NE(search, nullptr);
    search->trigger();
    auto* window = form.findChild<CatalogueWindow*>(QStringLiteral("CatalogueWindow"));
    ASSERT_NE(window, nullptr);
    window->CatalogueName->setText(
        QStringLiteral("postgresql://archivist:s3cret-word@127.0.0.1:1/collection"));
    window->SearchText->setText(QStringLiteral("*.EXE"));
    window->Search();
    const QString status = window->Status->text();
    EXPECT_TRUE(status.contains(QStringLiteral("postgresql://archivist@127.0.0.1:1/collection")))
        << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("s3cret"))) << status.toStdString();
    EXPECT_FALSE(ProgramSettings()
                     .value(QLatin1String(kCatalogueKey))
                     .toString()
                     .contains(QStringLiteral("s3cret")));
}

TEST_F(CatalogueFromWindow, ACatalogueThatFailsIsSaid) {
    sim.Disk(0).Insert(Disk360WithReadme());
    const fs::path folder = dir / "not-a-catalogue";
    fs::create_directory(folder);
    ProgramSettings().setValue(QLatin1String(kCatalogueKey), QString::fromStdString(folder.string()));
    ProgramSettings().setValue(QLatin1String(kAddToCatalogueKey), true);
    CreateWindows();
    TestForm1& form = Form1();
    auto* adder = form.findChild<CatalogueAdder*>(QStringLiteral("CatalogueAdder"));
    ASSERT_NE(adder, nullptr);
    QSignalSpy added(adder, &CatalogueAdder::AddFinished);
    const fs::path image = dir / "saved.pld";
    SetFileName(image);
    Port().answers = {QtUserPort::BoxAnswer::Ok};
    form.SaveFromAClick();
    ASSERT_TRUE(added.count() > 0 || added.wait(60000));
    EXPECT_FALSE(added.at(0).at(1).toBool());
    ASSERT_FALSE(Port().boxes.empty());
    EXPECT_NE(Port().Texts().back().find(image.string() + " was not added to the catalogue " +
                                         folder.string() + ":\nCannot open the catalogue"),
              std::string::npos)
        << Port().Texts().back();
    EXPECT_TRUE(fs::exists(image));
}

}  // namespace
}  // namespace pelidor::app::test
