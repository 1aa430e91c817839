#include "app/NewImageDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "app/CommandSupport.h"
#include "app/QtUserPort.h"
#include "app/Translation.h"
#include "core/Media.h"
#include "formats/Registry.h"
#include "drive/FatFormat.h"
#include "engine/ImageEdit.h"
#include "engine/Questions.h"

namespace pelidor::app {

NewImageDialog::NewImageDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NewImageDialog"));
    setWindowTitle(tr("New Image"));
    Medium = new QComboBox(this);
    Medium->setObjectName(QStringLiteral("Medium"));
    for (const MediaEntry& media : KnownMedia())
        Medium->addItem(QString::fromUtf8(media.MediaName), int{media.MediaCode});
    Label = new QLineEdit(this);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setMaxLength(11);
    FileName = new QLineEdit(this);
    FileName->setObjectName(QStringLiteral("FileName"));
    FileName->setPlaceholderText(
        tr("ends in %1").arg(QString::fromStdString(formats::WrittenExtensionsText())));
    Browse = new QPushButton(tr("Bro&wse..."), this);
    Browse->setObjectName(QStringLiteral("Browse"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FileName, 1);
    fileRow->addWidget(Browse);
    auto* form = new QFormLayout;
    form->addRow(tr("&Medium:"), Medium);
    form->addRow(tr("&Label:"), Label);
    form->addRow(tr("&File:"), fileRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewImageDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewImageDialog::reject);

    RunBox = [](QMessageBox& box) { return static_cast<QMessageBox::StandardButton>(box.exec()); };
    ChooseFile = [this] {
        return QFileDialog::getSaveFileName(
            this, tr("New Image"), FileName->text(),
            tr("Images (%1)").arg(QString::fromStdString(formats::WrittenExtensionsText())
                                      .replace(QStringLiteral(", "), QStringLiteral(" *"))
                                      .prepend(QLatin1Char('*'))),
            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    connect(Browse, &QPushButton::clicked, this, [this] {
        const QString chosen = ChooseFile();
        if (!chosen.isEmpty())
            FileName->setText(chosen);
    });
}

void NewImageDialog::Say(const QString& text) {
    QMessageBox box(this);
    QtUserPort::PrepareBox(box, QtUserPort::BoxKind::Message, text);
    RunBox(box);
}

bool NewImageDialog::MakeImage() {
    const std::string path = FileName->text().trimmed().toStdString();
    const MediaEntry* media = MediaByCode(static_cast<std::uint8_t>(Medium->currentData().toInt()));
    if (path.empty() || media == nullptr) {
        Say(tr("Name the new image's file."));
        return false;
    }
    if (formats::FormatForPath(PathFromUtf8(path)) == nullptr) {
        Say(tr("The image's name must end in %1: %2")
                .arg(QString::fromStdString(formats::WrittenExtensionsText()),
                     QString::fromStdString(path)));
        return false;
    }
    std::string labelError;
    const std::optional<std::string> label11 =
        NormaliseVolumeLabel(Label->text().toStdString(), &labelError);
    if (!labelError.empty()) {
        Say(QString::fromStdString(labelError));
        return false;
    }
    if (const std::string why = WhyNotWritable(PathFromUtf8(path)); !why.empty()) {
        Say(QString::fromStdString(path + " was not written: " + why));
        return false;
    }
    if (FileExistsAt(path)) {
        QMessageBox box(this);
        QtUserPort::PrepareBox(box, QtUserPort::BoxKind::YesNo,
                               TranslateMessage(OverwriteQuestion()),
                               QtUserPort::DefaultButton::Negative);
        if (RunBox(box) != QMessageBox::Yes)
            return false;
    }
    if (const std::string why = MakeBlankImage(PathFromUtf8(path), *media, label11.value_or(""));
        !why.empty()) {
        Say(QString::fromStdString(why));
        return false;
    }
    made_ = QString::fromStdString(path);
    return true;
}

void NewImageDialog::accept() {
    if (MakeImage())
        QDialog::accept();
}

}  // namespace pelidor::app
