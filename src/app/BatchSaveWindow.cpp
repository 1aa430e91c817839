#include "app/BatchSaveWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/RadioGroup.h"
#include "app/TForm1.h"
#include "app/TForm3.h"
#include "app/Translation.h"
#include "listing/AcquisitionRecord.h"
#include "engine/MediaDetection.h"

namespace pelidor::app {

namespace {

QString DriveText(int drive) {
    return drive == 0 ? QStringLiteral("A:") : QStringLiteral("B:");
}

// The end message: how many disks, what the batch said on the way, where the log is.
QString EndText(unsigned saved, const QStringList& messages, const QString& log) {
    QStringList lines{BatchSaveDialog::tr("Batch Save: %n disk(s) saved.", nullptr,
                                          static_cast<int>(saved))};
    lines += messages;
    lines += BatchSaveDialog::tr("The log is %1.").arg(log);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

bool WaitForAnotherDiskBox(QWidget* parent, platform::Drive drive, const MediumFingerprint& saved,
                           const QString& driveText) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Pelidor"),
                    BatchSaveDialog::tr("Put the next disk in %1.\nIts save starts once the "
                                        "disk has been changed.")
                        .arg(driveText),
                    QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("WaitForDiskBox"));
    box.setTextFormat(Qt::PlainText);
    DiskChangeWatch watch(saved);
    QTimer poll(&box);
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (watch.Changed(TakeFingerprint(drive, drive.platform.DriveDevicePath(drive.index)))) {
            box.done(QMessageBox::Ok);
        }
    });
    poll.start(kDiskPollMilliseconds);
    return box.exec() == QMessageBox::Ok;
}

WindowBatchSteps WindowBatchDialogs(QWidget* parent) {
    WindowBatchSteps steps;
    steps.askNote = [parent](const QString& driveText) -> std::optional<std::string> {
        bool ok = false;
        const QString note = QInputDialog::getText(
            parent, QStringLiteral("Pelidor"),
            BatchSaveDialog::tr("Note for the disk in %1 (empty for none):").arg(driveText),
            QLineEdit::Normal, QString(), &ok);
        if (!ok) {
            return std::nullopt;
        }
        return note.trimmed().toStdString();
    };
    steps.waitForDisk = [parent](platform::Drive drive, const MediumFingerprint& saved,
                                 const QString& driveText) {
        return WaitForAnotherDiskBox(parent, drive, saved, driveText);
    };
    return steps;
}

WindowBatchResult RunWindowBatch(TForm1& form, const WindowBatchRequest& request,
                                 const WindowBatchSteps& steps) {
    WindowBatchResult result;
    UserPort* port = form.Port();
    if (port == nullptr || form.Locked()) {
        return result;
    }
    const TForm1::JobLock lock(form);
    const platform::Drive drive{form.Drives(), request.drive};
    const QString driveText = DriveText(request.drive);
    BatchSettings settings;
    settings.templ = request.templ;
    settings.log = request.log;
    settings.drive = driveText.toStdString();
    settings.device = form.Drives().DriveDevicePath(request.drive);
    settings.program = std::string("pelidor ") + PELIDOR_VERSION;
    settings.record = request.record;
    std::string error;
    auto session = BatchSession::Open(
        settings,
        [&result](const Message& message) {
            result.messages.push_back(TranslateMessage(message).toStdString());
        },
        [](const BatchSettings& s, const BatchDisk& disk) {
            return WriteBatchRecord(s, disk, PELIDOR_VERSION);
        },
        error);
    if (!session) {
        port->ShowMessage(error);
        return result;
    }
    result.started = true;
    result.log = session->LogPath();
    TransferState& state = form.State();
    for (;;) {
        std::optional<std::string> note;
        if (request.askNote) {
            note = steps.askNote(driveText);
            if (!note) {
                break;
            }
            if (note->empty()) {
                note.reset();
            }
        }
        session->StartDisk(note);
        state.CancelRequested = false;
        MediumFingerprint saved;
        bool cancelled = false;
        if (!DetectMedia(state, *port, drive)) {
            session->NotSaved("the medium of the disk could not be told");
            saved = TakeFingerprint(drive, drive.platform.DriveDevicePath(drive.index));
        } else {
            saved = TakeFingerprint(drive, drive.platform.DriveDevicePath(drive.index));
            const BatchDisk disk = session->SaveDisk(state, *port, drive);
            if (form.HasTransferWindow()) {
                form.TransferWindow().close();
            }
            cancelled = !disk.saved && disk.reason == "the save was cancelled";
        }
        if (session->Stopped() || cancelled || !steps.waitForDisk(drive, saved, driveText)) {
            break;
        }
    }
    result.saved = session->SavedCount();
    QStringList messages;
    for (const std::string& message : result.messages) {
        messages += QString::fromStdString(message);
    }
    port->ShowMessage(
        EndText(result.saved, messages, QString::fromStdString(result.log)).toStdString());
    return result;
}

BatchSaveDialog::BatchSaveDialog(const QString& folder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BatchSaveDialog"));
    setWindowTitle(tr("Batch Save"));
    TemplateEdit = new QLineEdit(QDir(folder).filePath(QStringLiteral("disk{n:03}-{label}.pld")),
                                 this);
    TemplateEdit->setObjectName(QStringLiteral("TemplateEdit"));
    LogEdit = new QLineEdit(this);
    LogEdit->setObjectName(QStringLiteral("LogEdit"));
    LogEdit->setPlaceholderText(tr("the template's folder/pelidor-batch.jsonl"));
    RecordBox = new QCheckBox(tr("&Write a record (IMAGE.dfxml) beside each image"), this);
    RecordBox->setChecked(true);
    NoteBox = new QCheckBox(tr("Ask for a &note for each disk"), this);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("ProblemLabel"));
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->hide();

    auto* fields = new QFormLayout;
    fields->addRow(tr("&Template:"), TemplateEdit);
    fields->addRow(new QLabel(tr("{n} or {n:03} the counter (it goes on after the highest "
                                 "number in the folder), {label} the volume label, {date} "
                                 "today. The extension chooses the format."),
                              this));
    fields->addRow(tr("&Log file:"), LogEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Start"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(RecordBox);
    layout->addWidget(NoteBox);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setWordWrap(true);
    }
}

WindowBatchRequest BatchSaveDialog::Request(int drive) const {
    WindowBatchRequest request;
    request.templ = TemplateEdit->text().trimmed().toStdString();
    request.log = LogEdit->text().trimmed().toStdString();
    request.record = RecordBox->isChecked();
    request.askNote = NoteBox->isChecked();
    request.drive = drive;
    return request;
}

void BatchSaveDialog::accept() {
    const std::string problem = BatchTemplateProblem(Request(0).templ);
    if (!problem.empty()) {
        problem_->setText(QString::fromStdString(problem));
        problem_->show();
        TemplateEdit->setFocus();
        return;
    }
    QDialog::accept();
}

void InstallBatchSave(TForm1& form) {
    auto* action = new QAction(BatchSaveDialog::tr("Ba&tch Save..."), &form);
    action->setObjectName(QStringLiteral("BatchSave1"));
    form.File1->insertAction(form.N2, action);
    QObject::connect(action, &QAction::triggered, &form, [&form] {
        if (form.Locked() || form.Port() == nullptr) {
            return;
        }
        const QFileInfo image(QString::fromStdString(form.ImageFileName));
        BatchSaveDialog dialog(form.ImageFileName.empty() ? QDir::homePath()
                                                          : image.absolutePath(),
                               &form);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        RunWindowBatch(form, dialog.Request(form.DriveBox->ItemIndex() == 0 ? 0 : 1),
                       WindowBatchDialogs(&form));
    });
}

}  // namespace pelidor::app
