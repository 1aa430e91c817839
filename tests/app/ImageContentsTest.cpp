// The "Image Contents" window and File > New Image, offscreen, judged by independent peers:
// the tree against mdir and mattrib of a disk mkfs.fat and mcopy made; every change against
// fsck.fat -n and mcopy -s; refusals leave the image byte for byte as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "FatDisks.h"
#include "FatTools.h"
#include "app/ImageContents.h"
#include "app/NewImageDialog.h"
#include "core/Media.h"
#include "formats/DiskImage.h"
#include "formats/Registry.h"
#include "support/Skips.h"

namespace pelidor::app::test {
namespace {

namespace fs = std::filesystem;
using pelidor::test::HaveFatTools;
using pelidor::test::Quote;
using pelidor::test::ReadAll;
using pelidor::test::RunTool;
using pelidor::test::WriteAll;
using pelidor::test::WriteStampedFile;
using Bytes = std::vector<std::uint8_t>;


// Every file below `root` by its path relative to it, with its bytes; folders with "/".
std::map<std::string, Bytes> HostTree(const fs::path& root) {
    std::map<std::string, Bytes> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).generic_string();
        if (e.is_directory())
            tree[rel + "/"] = {};
        else
            tree[rel] = ReadAll(e.path());
    }
    return tree;
}

// Lets events run until `done` holds (the window reads the image again after a queued change),
// for 5 s at most.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i)
        QTest::qWait(50);
    return done();
}

bool FsckClean(const fs::path& image, std::string* out) {
    return RunTool("fsck.fat -n " + Quote(image.string()) + " 2>&1", out);
}

// What mcopy -s extracts of `imagePath` (a folder of it, "::/" the root).
std::map<std::string, Bytes> PeerExtract(const fs::path& image, const fs::path& into,
                                         const std::string& imagePath = "::/") {
    fs::create_directories(into);
    if (!RunTool("mcopy -s -n -m -i " + Quote(image.string()) + " " + Quote(imagePath) + " " +
                 Quote(into.string())))
        return {};
    return HostTree(into);
}

// A blank 1.44MB disk made by mkfs.fat, with a few files mcopy put there.
void MakeDisk(const fs::path& image, const fs::path& work, int kb = 1440) {
    ASSERT_TRUE(RunTool("mkfs.fat -C -n CONTENTS " + Quote(image.string()) + " " +
                        std::to_string(kb) + " >/dev/null"));
    WriteStampedFile(work / "seed" / "README.TXT", "read me\r\n");
    WriteStampedFile(work / "seed" / "Docs" / "Letter to the editor.txt", std::string(3000, 'l'));
    ASSERT_TRUE(RunTool("mcopy -s -m -i " + Quote(image.string()) + " " +
                        Quote((work / "seed" / "README.TXT").string()) + " " +
                        Quote((work / "seed" / "Docs").string()) + " ::/"));
}

class ImageContentsTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!HaveFatTools() || !pelidor::test::HaveProgram("fsck.fat"))
            PELIDOR_SKIP_FOR_MISSING_TOOL("mkfs.fat, mtools and fsck.fat");
        CreateWindows();
    }

    // Opens the window on `image` with every box answered by `answers` (No when none is
    // left) and recorded.
    ImageContentsWindow* Open(const fs::path& image) {
        ImageContentsWindow* w =
            OpenImageContents(Form1(), QString::fromStdString(image.string()));
        if (w == nullptr)
            return nullptr;
        Hook(*w);
        return w;
    }
    void Hook(ImageContentsWindow& w) {
        w.RunBox = [this](QMessageBox& box) {
            boxes.push_back(box.text().toStdString());
            defaults.push_back(box.defaultButton() != nullptr
                                   ? box.standardButton(box.defaultButton())
                                   : QMessageBox::NoButton);
            if (box.standardButtons().testFlag(QMessageBox::Ok))
                return QMessageBox::Ok;
            if (answers.empty())
                return QMessageBox::No;
            const auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
    }
    // Shows `w` and waits until it, not the main window, has the keyboard.
    void MakeActive(ImageContentsWindow& w) {
        w.show();
        w.activateWindow();
        for (int i = 0; i < 100 && QApplication::activeWindow() != &w; ++i)
            QTest::qWait(50);
        ASSERT_EQ(QApplication::activeWindow(), &w);
    }
    // Selects the rows of `paths` in the tree.
    void Select(ImageContentsWindow& w, const std::vector<std::string>& paths) {
        w.Tree->clearSelection();
        for (const std::string& p : paths) {
            const QModelIndex i = w.Model->IndexOf(p);
            ASSERT_TRUE(i.isValid()) << p;
            w.Tree->selectionModel()->select(
                i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            w.Tree->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        }
    }

    std::vector<std::string> boxes;
    std::vector<QMessageBox::StandardButton> defaults;
    std::vector<QMessageBox::StandardButton> answers;
};

// Every row of the model by path: folder or not, size, date to the minute, attributes in
// mattrib's letters "ASHR".
std::map<std::string, pelidor::test::PeerEntry> ModelTree(const ImageTreeModel& model) {
    std::map<std::string, pelidor::test::PeerEntry> tree;
    std::vector<QModelIndex> todo{QModelIndex()};
    while (!todo.empty()) {
        const QModelIndex parent = todo.back();
        todo.pop_back();
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            pelidor::test::PeerEntry e;
            e.folder = model.IsFolder(i);
            if (!e.folder)
                e.size = QLocale().toULongLong(
                    model.index(r, ImageTreeModel::Size, parent).data().toString());
            const QDateTime t = QDateTime::fromString(
                model.index(r, ImageTreeModel::Modified, parent).data().toString(),
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            e.year = t.date().year();
            e.month = t.date().month();
            e.day = t.date().day();
            e.hour = t.time().hour();
            e.minute = t.time().minute();
            const QString letters = model.index(r, ImageTreeModel::Attributes, parent).data().toString();
            for (const char c : std::string("ASHR"))
                if (letters.contains(QLatin1Char(c)))
                    e.attributes += c;
            tree[model.PathOf(i)] = e;
            todo.push_back(i);
        }
    }
    return tree;
}

TEST_F(ImageContentsTest, TreeShowsWhatMdirAndMattribShow) {
    const fs::path image = dir / "tree.img";
    ASSERT_TRUE(pelidor::test::MakeTreeDisk(MediaTable[0], image.string(), (dir / "work").string()));
    std::uint64_t peerFree = 0;
    const auto peer = pelidor::test::PeerTree(image.string(), &peerFree);
    ASSERT_FALSE(peer.empty());
    ImageContentsWindow* w = Open(image);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ModelTree(*w->Model), peer);
    EXPECT_EQ(w->Model->FreeBytes(), peerFree);
    EXPECT_TRUE(w->FreeSpace->text().contains(QLocale().toString(qulonglong{peerFree})))
        << w->FreeSpace->text().toStdString();
    EXPECT_TRUE(w->FreeSpace->text().contains(QStringLiteral("TREE")));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ImageContentsTest, DroppedFolderAndFileGoInAsMcopyGivesThemBack) {
    const fs::path image = dir / "disk.img";
    MakeDisk(image, dir / "work");
    const fs::path source = dir / "source";
    WriteStampedFile(source / "Drivers" / "Mouse driver.com", std::string(5000, 'm'));
    WriteStampedFile(source / "Drivers" / "deeper" / "café.txt", "accent");
    WriteStampedFile(source / "Drivers" / "empty.dat", "");
    WriteStampedFile(source / "autoexec.bat", "@echo off\r\n");
    // The main window lists the image: the listing follows the change.
    SetFileName(image);
    Form1().ChooseImageFile(QString::fromStdString(image.string()));
    ImageContentsWindow* w = Open(image);
    ASSERT_NE(w, nullptr);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((source / "Drivers").string())),
                  QUrl::fromLocalFile(QString::fromStdString((source / "autoexec.bat").string()))});
    const QModelIndex docs = w->Model->IndexOf("/Docs");
    ASSERT_TRUE(w->Model->canDropMimeData(&data, Qt::CopyAction, -1, -1, docs));
    ASSERT_TRUE(w->Model->dropMimeData(&data, Qt::CopyAction, -1, -1, docs));
    ASSERT_TRUE(WaitUntil([&] { return w->Model->IndexOf("/Docs/Drivers/deeper/café.txt").isValid(); }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    std::string fsck;
    EXPECT_TRUE(FsckClean(image, &fsck)) << fsck;
    EXPECT_EQ(PeerExtract(image, dir / "back", "::/Docs/*"), [&] {
        auto expected = HostTree(source);
        expected["Letter to the editor.txt"] = Bytes(3000, 'l');
        return expected;
    }());
    EXPECT_FALSE(Form1().Memo3->toPlainText().contains(QStringLiteral("AUTOEXEC"), Qt::CaseInsensitive));
    EXPECT_TRUE(Form1().statusBar()->currentMessage().contains(QStringLiteral("disk.img")))
        << Form1().statusBar()->currentMessage().toStdString();

    // A drop on a file goes into the file's folder; on the empty space, into the root.
    QMimeData again;
    again.setUrls({QUrl::fromLocalFile(QString::fromStdString((source / "autoexec.bat").string()))});
    ASSERT_TRUE(w->Model->dropMimeData(&again, Qt::CopyAction, -1, -1, QModelIndex()));
    ASSERT_TRUE(WaitUntil([&] { return w->Model->IndexOf("/autoexec.bat").isValid(); }));
    EXPECT_TRUE(Form1().Memo3->toPlainText().contains(QStringLiteral("AUTOEXEC"), Qt::CaseInsensitive));
}

TEST_F(ImageContentsTest, DraggedOutAndExtractedFilesAreTheFilesMcopyGives) {
    const fs::path image = dir / "disk.img";
    MakeDisk(image, dir / "work");
    const auto peer = PeerExtract(image, dir / "peer");
    ImageContentsWindow* w = Open(image);
    ASSERT_NE(w, nullptr);
    w->Tree->expandAll();
    // The folder and a file inside it: the file goes with its folder, once.
    Select(*w, {"/Docs", "/Docs/Letter to the editor.txt", "/README.TXT"});

    std::unique_ptr<QMimeData> data(
        w->Model->mimeData(w->Tree->selectionModel()->selectedIndexes()));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 2);
    const fs::path dragged = fs::path(data->urls().front().toLocalFile().toStdString()).parent_path();
    EXPECT_EQ(HostTree(dragged), peer);
    // A drag back onto the tree it came from adds nothing.
    EXPECT_FALSE(w->Model->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));

    const fs::path dest = dir / "extracted";
    fs::create_directories(dest);
    EXPECT_TRUE(w->ExtractSelected(QString::fromStdString(dest.string())));
    EXPECT_EQ(HostTree(dest), peer);
    // The stored time, to FAT's 2 seconds.
    const auto peerTime = fs::last_write_time(dir / "peer" / "README.TXT");
    EXPECT_EQ(fs::last_write_time(dest / "README.TXT"), peerTime);
    // Again into the same folder: refused before anything is written.
    WriteAll(dest / "README.TXT", {'x'});
    EXPECT_FALSE(w->ExtractSelected(QString::fromStdString(dest.string())));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("nothing was extracted"), std::string::npos) << boxes[0];
    EXPECT_EQ(ReadAll(dest / "README.TXT"), Bytes{'x'});
}

TEST_F(ImageContentsTest, DeleteAsksWithNoAsDefaultAndNoChangesNothing) {
    const fs::path image = dir / "disk.img";
    MakeDisk(image, dir / "work");
    const Bytes before = ReadAll(image);
    ImageContentsWindow* w = Open(image);
    ASSERT_NE(w, nullptr);
    Select(*w, {"/Docs", "/README.TXT"});
    MakeActive(*w);
    w->Tree->setFocus();

    answers = {QMessageBox::No};
    QTest::keyClick(w->Tree, Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Delete these 2 files and folders from disk.img ?"), std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("everything in it"), std::string::npos);
    EXPECT_EQ(defaults[0], QMessageBox::No);
    EXPECT_EQ(ReadAll(image), before);

    answers = {QMessageBox::Yes};
    QTest::keyClick(w->Tree, Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(w->Model->IndexOf("/Docs").isValid());
    std::string fsck;
    EXPECT_TRUE(FsckClean(image, &fsck)) << fsck;
    EXPECT_TRUE(PeerExtract(image, dir / "left").empty());
    EXPECT_EQ(w->Model->rowCount(), 0);
}

TEST_F(ImageContentsTest, F2RenamesInPlaceAndNewFolderIsMadeReadyToName) {
    const fs::path image = dir / "disk.img";
    MakeDisk(image, dir / "work");
    ImageContentsWindow* w = Open(image);
    ASSERT_NE(w, nullptr);
    MakeActive(*w);
    Select(*w, {"/README.TXT"});
    w->Tree->setFocus();

    QTest::keyClick(w->Tree, Qt::Key_F2);
    auto* editor = w->Tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Read me first.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return w->Model->IndexOf("/Read me first.txt").isValid(); }));
    EXPECT_FALSE(w->Model->IndexOf("/README.TXT").isValid());
    std::string text;
    ASSERT_TRUE(RunTool("mdir -i " + Quote(image.string()) + " ::/", &text));
    EXPECT_NE(text.find("Read me first.txt"), std::string::npos) << text;

    // New Folder: made at once under a free name, its name open for editing.
    Select(*w, {"/Docs"});
    w->NewFolderAction->trigger();
    EXPECT_TRUE(w->Model->IndexOf("/Docs/New Folder").isValid());
    EXPECT_NE(w->Tree->findChild<QLineEdit*>(), nullptr);  // its name is open for editing
    std::string fsck;
    EXPECT_TRUE(FsckClean(image, &fsck)) << fsck;
    ASSERT_TRUE(RunTool("mdir -i " + Quote(image.string()) + " ::/Docs", &text));
    EXPECT_NE(text.find("New Folder"), std::string::npos) << text;
    EXPECT_TRUE(boxes.empty());
}

// Each refusal shows the writer's message and leaves the image byte for byte as it was.
struct Refusal {
    const char* name;
    // Makes the image (bare sectors unless the name says) and returns it.
    std::function<fs::path(const fs::path& dir)> make;
    // The change, on the open window.
    std::function<bool(ImageContentsWindow&, const fs::path& dir)> change;
    const char* says;
};

const Refusal kRefusals[] = {
    {"FullDisk",
     [](const fs::path& d) {
         MakeDisk(d / "disk.img", d / "work");
         WriteAll(d / "big.bin", Bytes(1500 * 1024, 'b'));
         return d / "disk.img";
     },
     [](ImageContentsWindow& w, const fs::path& d) {
         return w.AddFiles({QString::fromStdString((d / "big.bin").string())}, "/");
     },
     "bytes more are needed"},
    {"FullRootOf360KB",
     [](const fs::path& d) {
         const fs::path image = d / "disk.img";
         EXPECT_TRUE(RunTool("mkfs.fat -C " + Quote(image.string()) + " 360 >/dev/null"));
         std::string names;
         for (int i = 0; i < 112; ++i) {
             WriteStampedFile(d / "many" / ("F" + std::to_string(i)), "x");
         }
         EXPECT_TRUE(RunTool("mcopy -i " + Quote(image.string()) + " " +
                             Quote((d / "many").string()) + "/* ::/"));
         WriteStampedFile(d / "one more.txt", "x");
         return image;
     },
     [](ImageContentsWindow& w, const fs::path& d) {
         return w.AddFiles({QString::fromStdString((d / "one more.txt").string())}, "/");
     },
     "root directory is full"},
    {"NameFatCannotHold",
     [](const fs::path& d) {
         MakeDisk(d / "disk.img", d / "work");
         return d / "disk.img";
     },
     [](ImageContentsWindow& w, const fs::path&) {
         return w.Rename("/README.TXT", QStringLiteral("what?.txt"));
     },
     "cannot be a name"},
    {"RenameOntoAFolder",
     [](const fs::path& d) {
         MakeDisk(d / "disk.img", d / "work");
         return d / "disk.img";
     },
     [](ImageContentsWindow& w, const fs::path&) {
         return w.Rename("/README.TXT", QStringLiteral("docs"));
     },
     "already in the image"},
    {"ExistingFile",
     [](const fs::path& d) {
         MakeDisk(d / "disk.img", d / "work");
         WriteStampedFile(d / "again" / "README.TXT", "another");
         return d / "disk.img";
     },
     [](ImageContentsWindow& w, const fs::path& d) {
         return w.AddFiles({QString::fromStdString((d / "again" / "README.TXT").string())}, "/");
     },
     "already in the image"},
    {"ReadOnlyImage",
     [](const fs::path& d) {
         MakeDisk(d / "disk.img", d / "work");
         fs::permissions(d / "disk.img", fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
         return d / "disk.img";
     },
     [](ImageContentsWindow& w, const fs::path&) {
         return w.MakeFolder("/", QStringLiteral("New"));
     },
     "was not changed"},
    {"UnreadableSectors",
     [](const fs::path& d) {
         MakeDisk(d / "disk.img", d / "work");
         formats::ReadResult read = formats::ReadImageFile(d / "disk.img", nullptr);
         EXPECT_TRUE(read.disk.has_value());
         read.disk->SetStatus(40, formats::SectorState::Unreadable);
         const fs::path imd = d / "damaged.imd";
         EXPECT_TRUE(formats::FormatForPath(imd)->Write(*read.disk, imd, {}).ok);
         return imd;
     },
     [](ImageContentsWindow& w, const fs::path&) {
         return w.MakeFolder("/", QStringLiteral("New"));
     },
     "sectors marked unreadable"},
};

class ImageContentsRefusalTest : public ImageContentsTest,
                                 public ::testing::WithParamInterface<Refusal> {};

TEST_P(ImageContentsRefusalTest, SaysWhyAndLeavesTheImageByteForByte) {
    const Refusal& r = GetParam();
    const fs::path image = r.make(dir.path());
    const Bytes before = ReadAll(image);
    ImageContentsWindow* w = Open(image);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(r.change(*w, dir.path()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(r.says), std::string::npos) << boxes[0];
    EXPECT_EQ(ReadAll(image), before);
    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(image.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".pelidor-"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Changes, ImageContentsRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageContentsTest, NewImageMakesEveryMediumInTheFormatOfItsName) {
    QAction* item = Form1().findChild<QAction*>(QStringLiteral("NewImage1"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* dialog = Form1().findChild<NewImageDialog*>(QStringLiteral("NewImageDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Medium->count(), static_cast<int>(MediaTable.size()));
    dialog->RunBox = [this](QMessageBox& box) {
        boxes.push_back(box.text().toStdString());
        return QMessageBox::Ok;
    };
    for (std::size_t m = 0; m < MediaTable.size(); ++m) {
        const MediaEntry& media = MediaTable[m];
        const fs::path image = dir / (std::string("new-") + media.OptionName + ".img");
        dialog->Medium->setCurrentIndex(static_cast<int>(m));
        dialog->Label->setText(QStringLiteral("Gotek %1").arg(m));
        dialog->FileName->setText(QString::fromStdString(image.string()));
        ASSERT_TRUE(dialog->MakeImage()) << media.OptionName;
        EXPECT_EQ(fs::file_size(image), media.Bytes());
        std::string out;
        EXPECT_TRUE(FsckClean(image, &out)) << media.OptionName << out;
        ASSERT_TRUE(RunTool("mlabel -s -i " + Quote(image.string()) + " ::", &out));
        EXPECT_NE(out.find("GOTEK " + std::to_string(m)), std::string::npos) << out;
        ASSERT_TRUE(RunTool("minfo -i " + Quote(image.string()) + " ::", &out));
        EXPECT_NE(out.find("sectors per track: " + std::to_string(media.DiskGeometry.sectorsPerTrack)),
                  std::string::npos)
            << out;
    }
    // Another format by the extension; the image reader takes it back.
    const fs::path imd = dir / "new.imd";
    dialog->FileName->setText(QString::fromStdString(imd.string()));
    ASSERT_TRUE(dialog->MakeImage());
    EXPECT_TRUE(formats::ReadImageFile(imd, nullptr).disk.has_value());
    // Refusals: a bad label, a name no format writes, an existing file answered No.
    const Bytes before = ReadAll(imd);
    dialog->Label->setText(QStringLiteral("a*b"));
    EXPECT_FALSE(dialog->MakeImage());
    dialog->Label->setText(QStringLiteral("ok"));
    dialog->FileName->setText(QString::fromStdString((dir / "new.txt").string()));
    EXPECT_FALSE(dialog->MakeImage());
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(boxes.size(), 2u);
    dialog->FileName->setText(QString::fromStdString(imd.string()));
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    dialog->RunBox = [&](QMessageBox& box) {
        defaultButton = box.standardButton(box.defaultButton());
        return QMessageBox::No;
    };
    EXPECT_FALSE(dialog->MakeImage());
    EXPECT_EQ(defaultButton, QMessageBox::No);
    EXPECT_EQ(ReadAll(imd), before);

    // OK: the image made is opened in the main window and in Image Contents.
    const fs::path made = dir / "made.img";
    dialog->FileName->setText(QString::fromStdString(made.string()));
    dialog->accept();
    EXPECT_EQ(Form1().ImageFileName, made.string());
    auto* w = Form1().findChild<ImageContentsWindow*>(QStringLiteral("ImageContents"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ImagePath().toStdString(), made.string());
}

TEST_F(ImageContentsTest, OpenedFromTheMenuAndTheListAndDisabledWhileLocked) {
    const fs::path image = dir / "disk.img";
    MakeDisk(image, dir / "work");
    QAction* item = Form1().findChild<QAction*>(QStringLiteral("ImageContents1"));
    ASSERT_NE(item, nullptr);
    // No image named: the main window's message.
    item->trigger();
    ASSERT_EQ(Port().Texts().size(), 1u);
    EXPECT_EQ(Port().Texts()[0], "Image file does not exist.");

    Form1().ChooseImageFile(QString::fromStdString(image.string()));
    QTest::mouseDClick(Form1().Memo3->viewport(), Qt::LeftButton);
    auto* w = Form1().findChild<ImageContentsWindow*>(QStringLiteral("ImageContents"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Model->IndexOf("/README.TXT").isValid());

    emit Form1().LockChanged(true);
    EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(Form1().findChild<QAction*>(QStringLiteral("NewImage1"))->isEnabled());
    emit Form1().LockChanged(false);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(item->isEnabled());
}

}  // namespace
}  // namespace pelidor::app::test
