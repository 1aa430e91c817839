/*
 * Lets a test drive the main window without a user: dialogs and questions that would block are
 * answered from a script, and what they showed is recorded for the test to check. CreateWindows
 * builds the form and the port, hands both over and keeps plain pointers to them, so a script can
 * be set only after that call. A question or dialog with nothing scripted fails the test and
 * counts as declined. The free functions build image files and disks.
 */
#include "CommandTestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/RadioGroup.h"
#include "image/Description.h"
#include "image/ImageHeader.h"

namespace pelidor::app::test {

std::vector<std::string> ScriptPort::Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes) texts.push_back(box.second);
    return texts;
}

void ScriptPort::ProcessEvents() {
    ++pumps;
    if (onPump)
        onPump();
    QtUserPort::ProcessEvents();
}

void ScriptPort::ShowTransferWindow() {
    ++transferWindowShows;
    QtUserPort::ShowTransferWindow();
}

QtUserPort::BoxAnswer ScriptPort::ShowBox(BoxKind kind, const QString& text,
                                          DefaultButton byDefault) {
    boxes.emplace_back(kind, text.toStdString());
    defaults.push_back(byDefault);
    // The hook runs before an answer is taken, so it can still push the answer to the very
    // question it was called for.
    if (onBox)
        onBox(boxes.back().second);
    if (kind == BoxKind::Message)
        return BoxAnswer::Ok;
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return kind == BoxKind::YesNo ? BoxAnswer::No : BoxAnswer::Cancel;
    }
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> TestForm1::ExecFileDialog(QFileDialog& dialog) {
    fileDialogs.push_back({dialog.acceptMode(), dialog.nameFilters(), dialog.defaultSuffix(),
                           dialog.selectedFiles(),
                           !dialog.testOption(QFileDialog::DontConfirmOverwrite),
                           dialog.directory().absolutePath()});
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "unexpected file dialog";
        return std::nullopt;
    }
    if (duringFileDialog)
        duringFileDialog();
    // Both values are copied out before pop_front destroys the entry. An entry without a value
    // means Cancel and gives nullopt, not an empty name.
    const bool cancelled = !fileAnswers.front().has_value();
    const QString name = fileAnswers.front().value_or(QString());
    fileAnswers.pop_front();
    if (cancelled) {
        return std::nullopt;
    }
    return name;
}

int TestForm1::ExecFormatDialog(FormatDialog& dialog) {
    ++formatDialogs;
    if (!formatAnswer) {
        ADD_FAILURE() << "unexpected format dialog";
        return QDialog::Rejected;
    }
    return formatAnswer(dialog);
}

void TestForm1::ExecDamageReport(DamageReport& report) {
    ReportSeen seen{report.Text(), {}};
    // One rendered picture is sampled at the centre of each sector's cell, so cells[s] is the
    // colour of sector s.
    const QImage picture = report.Grid->Render();
    for (std::uint32_t s = 0; s < report.Grid->Sectors(); ++s)
        seen.cells.push_back(picture.pixelColor(report.Grid->CellRect(s).center()));
    reports.push_back(std::move(seen));
}

void CommandTest::SetUp() {
    // Drive B: is present but gets no disk here; a test that needs one inserts it.
    sim.SetDriveBPresent(true);
    sim.Disk(0).InsertFormatted(MediaTable[3]);
}

void CommandTest::TearDown() {
    // The windows go while sim and dir still exist; form1_ and port_ must not be used after this.
    windows_.reset();
}

void CommandTest::CreateWindows() {
    auto form1 = std::make_unique<TestForm1>(*windowPlatform);
    form1_ = form1.get();
    // A second call within a test replaces the earlier windows, so the new port starts without
    // answers, boxes or pumps.
    windows_ = CreateAppWindows(std::move(form1), [this](TForm1& f1) {
        auto port = std::make_unique<ScriptPort>(f1);
        port_ = port.get();
        return port;
    });
}

bool CommandTest::LooksLocked() {
    TForm1& f = Form1();
    // Every input that could change what the running job works on, or start another.
    return !f.BtnImage->isEnabled() && !f.BtnBrowse->isEnabled() &&
           !f.EditFileName->isEnabled() && !f.Memo1->isEnabled() && !f.ActionBox->isEnabled() &&
           !f.DriveBox->isEnabled() && !f.File1->menuAction()->isVisible() &&
           !f.Edit1->menuAction()->isVisible() &&
           !f.Options1->menuAction()->isVisible() && !f.Help1->menuAction()->isVisible() &&
           f.Locked();
}

bool CommandTest::LooksUnlocked() {
    TForm1& f = Form1();
    return f.BtnImage->isEnabled() && f.BtnBrowse->isEnabled() && f.EditFileName->isEnabled() &&
           f.Memo1->isEnabled() && f.ActionBox->isEnabled() && f.DriveBox->isEnabled() &&
           f.File1->menuAction()->isVisible() && f.Edit1->menuAction()->isVisible() &&
           f.Options1->menuAction()->isVisible() && f.Help1->menuAction()->isVisible() &&
           !f.Locked();
}

void CommandTest::SetFileName(const std::filesystem::path& path) {
    Form1().EditFileName->setText(QString::fromStdString(path.string()));
}

void CommandTest::CancelAtPump(int n) {
    // This count is separate from Port().pumps, and the new hook replaces any earlier one. With n
    // = 3 the third pump clicks; later counts no longer equal n.
    pumps_ = 0;
    Port().onPump = [this, n] {
        if (++pumps_ == n)
            Form3().BtnCancel->click();
    };
}

std::string DescriptionOf(const std::filesystem::path& path) {
    std::uint16_t length = 0;
    return ReadDescription(path, length);
}

void ShowActive(TForm1& form) {
    form.show();
    form.activateWindow();
    // A failed ASSERT leaves only this function, so a caller needs ASSERT_NO_FATAL_FAILURE around
    // the call to stop too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

std::vector<std::uint8_t> ImageFileBytes(const MediaEntry& media,
                                         const std::vector<std::uint8_t>& sectors,
                                         const std::string& description) {
    const auto header = SerializeHeader(HeaderForMedia(media));
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), sectors.begin(), sectors.end());
    if (!description.empty()) {
        const auto trailer = MakeDescriptionTrailer(description);
        bytes.insert(bytes.end(), trailer->begin(), trailer->end());
    }
    return bytes;
}

std::vector<std::uint8_t> Disk360WithReadme() {
    std::vector<std::uint8_t> disk = platform::FormattedFloppyImage(MediaTable[3]);
    const std::size_t root = (1 + 2 * 2) * 512;  // 360KB: 1 reserved sector, two FATs of 2
    const char entry[] = "README  TXT";
    // Copies the 11 characters of a FAT short name, eight for the name and three for the
    // extension, without the literal's closing zero. The 0x20 after them is the archive attribute.
    std::copy(entry, entry + 11, disk.begin() + root);
    disk[root + 11] = 0x20;
    return disk;
}

}  // namespace pelidor::app::test
