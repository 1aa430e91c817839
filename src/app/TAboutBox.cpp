#include "app/TAboutBox.h"
#include "app/Placement.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/Artwork.h"

namespace pelidor::app {

namespace {

// Places a label at its designed spot, never narrower than its text so nothing is cut off.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                 int width, int height) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    const QSize hint = label->sizeHint();
    label->setGeometry(left, top, std::max(width, hint.width()), std::max(height, hint.height()));
    return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About  Pelidor"));
    setWindowIcon(app::ProgramIcon());
    QFont windowFont = font();
    windowFont.setPixelSize(14);
    setFont(windowFont);
    setFixedSize(367, 241);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
    Panel1->setGeometry(10, 10, 346, 167);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(FloppyPixmap(100));
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setGeometry(10, 10, 100, 100);

    ProductName = AddLabel(Panel1, "ProductName", QStringLiteral("Pelidor"), 132, 20, 130, 16);
    Version =
        AddLabel(Panel1, "Version", tr("Version %1").arg(QStringLiteral("1.4.1")), 132, 49, 76, 16);
    Copyright = AddLabel(Panel1, "Copyright", tr("Pelidor developers, 2026"), 130, 98, 179, 16);
    Comments = AddLabel(Panel1, "Comments", tr("FreeWare"), 130, 128, 61, 16);
    Comments->setWordWrap(true);

    OKButton = new QPushButton(tr("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(137, 198, 92, 30);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Drawn for the palette in use now: the disk's edge is the window text's colour.
    ProgramIcon->setPixmap(FloppyPixmap(100, palette().color(QPalette::WindowText)));
    QDialog::showEvent(event);
    app::CentreOnScreen(*this);
}

}  // namespace pelidor::app
