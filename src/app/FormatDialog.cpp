#include "app/FormatDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace pelidor::app {

std::vector<const MediaEntry*> FormatMediaOrder(const MediaEntry* current) {
    std::vector<const MediaEntry*> all;
    for (const MediaEntry& media : KnownMedia())
        all.push_back(&media);
    return FormatMediaOrder(current, all);
}

std::vector<const MediaEntry*> FormatMediaOrder(const MediaEntry* current,
                                                const std::vector<const MediaEntry*>& media) {
    std::vector<const MediaEntry*> order;
    if (std::find(media.begin(), media.end(), current) != media.end())
        order.push_back(current);
    for (const MediaEntry* entry : media)
        if (entry != current)
            order.push_back(entry);
    return order;
}

FormatDialog::FormatDialog(int drive, const std::vector<const MediaEntry*>& media,
                           QWidget* parent)
    : QDialog(parent), media_(media) {
    setObjectName(QStringLiteral("FormatDialog"));
    setWindowTitle(drive == 0 ? tr("Format A:") : tr("Format B:"));
    setModal(true);

    Capacity = new QComboBox(this);
    Capacity->setObjectName(QStringLiteral("Capacity"));
    for (const MediaEntry* entry : media_)
        Capacity->addItem(QString::fromLatin1(entry->MediaName));
    Capacity->setCurrentIndex(media_.empty() ? -1 : 0);

    Label = new QLineEdit(this);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setMaxLength(11);
    Label->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,11}")), Label));

    Quick = new QCheckBox(tr("&Quick format"), this);
    Quick->setObjectName(QStringLiteral("Quick"));
    Quick->setChecked(true);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(tr("&Capacity:"), Capacity);
    form->addRow(tr("&Volume label:"), Label);
    form->addRow(QString(), Quick);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Buttons);
}

const MediaEntry* FormatDialog::SelectedMedia() const {
    const int index = Capacity->currentIndex();
    if (index < 0 || index >= static_cast<int>(media_.size()))
        return nullptr;
    return media_[static_cast<std::size_t>(index)];
}

std::string FormatDialog::VolumeLabel() const {
    return Label->text().toStdString();
}

bool FormatDialog::QuickFormat() const {
    return Quick->isChecked();
}

}  // namespace pelidor::app
