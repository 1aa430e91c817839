#include "app/TForm3.h"
#include "app/Placement.h"

#include <QCloseEvent>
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
    Label1->setGeometry(344, 56, 19, 16);
    // "100%" is wider than the designed 19 pixels; the label grows to the right as needed.
    Label1->setMinimumWidth(19);
    Label1->resize(std::max(19, Label1->fontMetrics().horizontalAdvance(QStringLiteral("100%"))),
                   16);

    Label2 = new QLabel(tr("Checking disk for bad sectors"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont larger = font();
    larger.setPixelSize(17);
    Label2->setFont(larger);
    Label2->setGeometry(80, 40, 218, 20);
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
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    app::CentreOnScreen(*this);
}

}  // namespace pelidor::app
