#include "app/TForm3.h"
#include "app/CaptionFit.h"
#include "app/Placement.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace pelidor::app {

TForm3::TForm3(TransferState& state, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      state_(state) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("Saving Image of DRIVE A: to File."));
    QFont windowFont = font();
    windowFont.setPixelSize(13);
    setFont(windowFont);
    setFixedSize(389, 148);

    Label1 = new QLabel(QStringLiteral("0%"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // "100%" is wider than the designed 19 pixels; the label grows to the right as needed.
    Label1->setText(QStringLiteral("100%"));
    const int width1 = std::max(19, CaptionWidth(*Label1));
    Label1->setText(QStringLiteral("0%"));
    Label1->setGeometry(344, 56, width1, 16);

    Label2 = new QLabel(tr("Checking disk for bad sectors"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont larger = font();
    larger.setPixelSize(17);
    Label2->setFont(larger);
    // At least as designed, and as wide as its text, so that no font cuts it; a label that
    // grows past the window's right edge moves left.
    const int width2 = std::max(218, CaptionWidth(*Label2));
    const int left2 = std::max(0, std::min(80, 389 - 8 - width2));
    Label2->setGeometry(left2, 40, width2, std::max(20, Label2->sizeHint().height()));
    Label2->hide();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(16, 56, 313, 17);

    BtnCancel = new QPushButton(tr("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setGeometry(160, 104, 73, 25);
    connect(BtnCancel, &QPushButton::clicked, this, &TForm3::BtnCancelClick);
}

void TForm3::BtnCancelClick() {
    state_.CancelRequested = true;
}

bool TForm3::FormCloseQuery() const {
    return state_.TransferFinished;
}

void TForm3::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
        return;
    }
    PressCancel();
    event->ignore();
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        PressCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm3::PressCancel() {
    // Only while Cancel is offered: the bad-sector check and a format hide it.
    if (BtnCancel->isVisibleTo(this) && BtnCancel->isEnabled())
        BtnCancelClick();
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    app::CentreOnScreen(*this);
}

}  // namespace pelidor::app
