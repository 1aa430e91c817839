#include "app/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app/RadioGroup.h"
#include "app/TAboutBox.h"
#include "app/TForm3.h"
#include "platform/Platform.h"

namespace pelidor::app {

namespace {

// The window's bounds at design, in device-independent pixels.
constexpr int kDesignClientWidth = 658;
constexpr int kDesignClientHeight = 354;

QFont ArialFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    return font;
}

// Labels other than LblFileName size themselves to their text: never narrower than it.
void FitLabelWidth(QLabel* label) {
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

Box BoxOf(const QWidget* widget) {
    const QRect r = widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// Moves a control only when its geometry really changes, so a layout run that finds
// everything in place raises no further move, resize or paint events.
void Place(QWidget* widget, const Box& box) {
    const QRect wanted(box.left, box.top, box.width, box.height);
    if (widget->geometry() != wanted)
        widget->setGeometry(wanted);
}

// The action button's caption for the selected action (0 save, any other restore) and
// drive (0 A:, any other B:).
QString ActionButtonCaption(int action, int drive) {
    const bool driveA = drive == 0;
    if (action == 0)
        return driveA ? QStringLiteral("SAVE Image of DRIVE A: To File")
                      : QStringLiteral("SAVE Image of DRIVE B: To File");
    return driveA ? QStringLiteral("RESTORE Image To DRIVE A:")
                  : QStringLiteral("RESTORE Image To DRIVE B:");
}

QString RestoreCaption(int drive) {
    return drive == 0 ? QStringLiteral("Restoring Image to DRIVE A:")
                      : QStringLiteral("Restoring Image to DRIVE B:");
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), state_(std::make_unique<TransferState>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pelidor"));
    QFont windowFont = font();
    windowFont.setPixelSize(13);
    setFont(windowFont);

    BuildControls();
    BuildMenu();
    resize(kDesignClientWidth, kDesignClientHeight + MainMenu1->sizeHint().height());
    ConnectHandlers();
    FormCreate();
    SetTabOrder();
}

void TForm1::SetTabOrder() {
    // A group takes part through its radio buttons; the drive group gets its items in
    // FormCreate, so the order is set afterwards.
    QList<QWidget*> chain = {BtnBrowse};
    for (const RadioGroup* group : {DriveBox, ActionBox})
        for (int i = 0; i < group->Count(); ++i) chain.append(group->Button(i));
    chain += {BtnImage, EditFileName, Memo3, Memo1};
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);

    LblFileName = new QLabel(QStringLiteral("Save Image to..."), ClientArea);
    LblFileName->setObjectName(QStringLiteral("LblFileName"));
    LblFileName->setFont(ArialFont());
    LblFileName->setGeometry(232, 8, 209, 16);

    LblDisplay = new QLabel(QStringLiteral("Disk Files..."), ClientArea);
    LblDisplay->setObjectName(QStringLiteral("LblDisplay"));
    LblDisplay->setGeometry(19, 32, 68, 16);
    FitLabelWidth(LblDisplay);
    LblDisplay->hide();

    LblDescription = new QLabel(QStringLiteral("Image Description"), ClientArea);
    LblDescription->setObjectName(QStringLiteral("LblDescription"));
    LblDescription->setGeometry(16, 265, 109, 16);
    FitLabelWidth(LblDescription);

    Panel1 = new QFrame(ClientArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(232, 88, 337, 137);

    ActionBox = new RadioGroup(QStringLiteral("Action To Perform"), Panel1);
    ActionBox->setObjectName(QStringLiteral("ActionBox"));
    ActionBox->setFont(ArialFont());
    ActionBox->AddItem(QStringLiteral("Save Image"));
    ActionBox->AddItem(QStringLiteral("Restore Image"));
    ActionBox->SetItemIndex(0);
    ActionBox->setToolTip(QStringLiteral("Save Image to file or Restore  image to disk."));
    ActionBox->setGeometry(24, 24, 129, 81);

    DriveBox = new RadioGroup(QStringLiteral("Drive"), Panel1);
    DriveBox->setObjectName(QStringLiteral("DriveBox"));
    DriveBox->setFont(ArialFont());
    DriveBox->setToolTip(QStringLiteral("Select drive to use."));
    DriveBox->setGeometry(216, 24, 89, 81);

    EditFileName = new QLineEdit(QStringLiteral("EditFileName"), ClientArea);
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->setFont(ArialFont());
    EditFileName->setGeometry(232, 24, 337, 24);

    BtnBrowse = new QPushButton(QStringLiteral("Browse..."), ClientArea);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    BtnBrowse->setFont(ArialFont());
    BtnBrowse->setGeometry(584, 24, 65, 25);

    BtnImage = new QPushButton(QStringLiteral("Save Image of DRIVE A: To File"), ClientArea);
    BtnImage->setObjectName(QStringLiteral("BtnImage"));
    BtnImage->setFont(ArialFont());
    BtnImage->setGeometry(264, 256, 273, 25);

    Memo3 = new QPlainTextEdit(ClientArea);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setReadOnly(true);
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setGeometry(16, 48, 193, 177);

    Memo1 = new QPlainTextEdit(ClientArea);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setGeometry(16, 281, 193, 49);

    // Tab moves on from a memo instead of typing a tab character.
    Memo3->setTabChangesFocus(true);
    Memo1->setTabChangesFocus(true);
}

void TForm1::BuildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    auto addMenu = [](auto* parent, const char* name, const QString& caption) {
        QMenu* menu = parent->addMenu(caption);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addItem = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto addSeparator = [](QMenu* menu, const char* name) {
        QAction* action = menu->addSeparator();
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    File1 = addMenu(MainMenu1, "File1", QStringLiteral("&File"));
    Open1 = addItem(File1, "Open1", QStringLiteral("&Open..."));
    Save1 = addItem(File1, "Save1", QStringLiteral("&Save  As..."));
    N2 = addSeparator(File1, "N2");
    ADrive1 = addItem(File1, "ADrive1", QStringLiteral("&A: Drive"));
    ADrive1->setCheckable(true);
    ADrive1->setChecked(true);
    BDrive1 = addItem(File1, "BDrive1", QStringLiteral("&B: Drive"));
    BDrive1->setCheckable(true);
    BDrive1->setChecked(false);
    N1 = addSeparator(File1, "N1");
    Quit1 = addItem(File1, "Quit1", QStringLiteral("E&xit"));

    Edit1 = addMenu(MainMenu1, "Edit1", QStringLiteral("&Edit"));
    DisplayFiles1 = addMenu(Edit1, "DisplayFiles1", QStringLiteral("&Display Files"));
    FromDisk1 = addItem(DisplayFiles1, "FromDisk1", QStringLiteral("From &Disk"));
    FromImage1 = addItem(DisplayFiles1, "FromImage1", QStringLiteral("From &Image"));
    FromImage1->setEnabled(false);
    N4 = addSeparator(Edit1, "N4");
    FormatA = addItem(Edit1, "FormatA", QStringLiteral("Format  &A: "));
    FormatB = addItem(Edit1, "FormatB", QStringLiteral("Format  &B:"));

    Options1 = addMenu(MainMenu1, "Options1", QStringLiteral("&Options"));
    SaveImageofDriveA1 = addMenu(Options1, "SaveImageofDriveA1", QStringLiteral("&Save Image"));
    SaveFromA = addItem(SaveImageofDriveA1, "SaveFromA", QStringLiteral("Save From &A:"));
    SaveFromB = addItem(SaveImageofDriveA1, "SaveFromB", QStringLiteral("Save From &B:"));
    SaveImageofDriveB1 = addMenu(Options1, "SaveImageofDriveB1", QStringLiteral("&Restore Image"));
    RestoreToA = addItem(SaveImageofDriveB1, "RestoreToA", QStringLiteral("Restore To &A:"));
    RestoreToB = addItem(SaveImageofDriveB1, "RestoreToB", QStringLiteral("Restore To &B:"));
    Checkforbadsectors1 =
        addItem(Options1, "Checkforbadsectors1", QStringLiteral("&Check for Bad Sectors"));
    Checkforbadsectors1->setCheckable(true);
    Checkforbadsectors1->setChecked(false);

    Help1 = addMenu(MainMenu1, "Help1", QStringLiteral("&Help"));
    About1 = addItem(Help1, "About1", QStringLiteral("&About..."));
}

void TForm1::ConnectHandlers() {
    connect(Open1, &QAction::triggered, this, &TForm1::Open1Click);
    connect(Save1, &QAction::triggered, this, &TForm1::Save1Click);
    connect(ADrive1, &QAction::triggered, this, &TForm1::ADrive1Click);
    connect(BDrive1, &QAction::triggered, this, &TForm1::BDrive1Click);
    connect(Quit1, &QAction::triggered, this, &TForm1::Quit1Click);
    connect(FromDisk1, &QAction::triggered, this, &TForm1::FromDisk1Click);
    connect(FromImage1, &QAction::triggered, this, &TForm1::FromImage1Click);
    connect(FormatA, &QAction::triggered, this, &TForm1::FormatAClick);
    connect(FormatB, &QAction::triggered, this, &TForm1::FormatBClick);
    connect(SaveFromA, &QAction::triggered, this, &TForm1::SaveFromAClick);
    connect(SaveFromB, &QAction::triggered, this, &TForm1::SaveFromBClick);
    connect(RestoreToA, &QAction::triggered, this, &TForm1::RestoreToAClick);
    connect(RestoreToB, &QAction::triggered, this, &TForm1::RestoreToBClick);
    connect(Checkforbadsectors1, &QAction::triggered, this, &TForm1::Checkforbadsectors1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);

    connect(ActionBox, &RadioGroup::clicked, this, &TForm1::ActionBoxClick);
    connect(DriveBox, &RadioGroup::clicked, this, &TForm1::DriveBoxClick);
    connect(EditFileName, &QLineEdit::textChanged, this, &TForm1::EditFileNameChange);
    connect(BtnBrowse, &QPushButton::clicked, this, &TForm1::BtnBrowseClick);
    connect(BtnImage, &QPushButton::clicked, this, &TForm1::BtnImageClick);
    EditFileName->installEventFilter(this);
    Memo1->installEventFilter(this);
}

void TForm1::FormCreate() {
    platform::Platform& os = platform::CurrentPlatform();
    platformId_ = os.PlatformId();
    setWindowTitle(QStringLiteral("Pelidor  (%1)").arg(platformId_));

    if (os.DriveBPresent()) {
        DriveBox->AddItem(QStringLiteral("A:"));
        DriveBox->AddItem(QStringLiteral("B:"));
    } else {
        FormatB->setEnabled(false);
        SaveFromB->setEnabled(false);
        RestoreToB->setEnabled(false);
        BDrive1->setEnabled(false);
        DriveBox->AddItem(QStringLiteral("A:"));
    }

    DriveBox->SetItemIndex(0);

    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    const OuterSize outer = MainWindowOuterSize(screenSize.width(), screenSize.height());
    SetOuterSize(outer.width, CurrentOuterSize().height);
    SetOuterSize(outer.width, outer.height);

    EditFileName->clear();
    BtnImage->setText(QStringLiteral("SAVE Image of DRIVE A: To File"));
}

void TForm1::SetFileListLabel(const QString& caption) {
    LblDisplay->setText(caption);
    FitLabelWidth(LblDisplay);
    LblDisplay->show();
}

void TForm1::SetOuterSize(int width, int height) {
    wantedOuter_ = {width, height};
    // Zero until the window system has reported the frame (and always without a window
    // manager): the outer size then is the window's own size.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
    // A hidden window receives its resize event only when shown; the layout follows now.
    if (!isVisible())
        FormResize();
}

OuterSize TForm1::CurrentOuterSize() const {
    const QSize size = frameGeometry().size();
    return {size.width(), size.height()};
}

MainLayout TForm1::CurrentLayout() const {
    MainLayout l;
    l.EditFileName = BoxOf(EditFileName);
    l.BtnBrowse = BoxOf(BtnBrowse);
    l.Memo3 = BoxOf(Memo3);
    l.Panel1 = BoxOf(Panel1);
    l.BtnImage = BoxOf(BtnImage);
    l.LblFileName = BoxOf(LblFileName);
    l.LblDisplay = BoxOf(LblDisplay);
    l.Memo1 = BoxOf(Memo1);
    l.LblDescription = BoxOf(LblDescription);
    l.ActionBox = BoxOf(ActionBox);
    l.DriveBox = BoxOf(DriveBox);
    return l;
}

void TForm1::ApplyLayout() {
    const OuterSize outer = CurrentOuterSize();
    const MainLayout l = ComputeMainLayout(outer.width, outer.height, CurrentLayout());
    Place(EditFileName, l.EditFileName);
    Place(BtnBrowse, l.BtnBrowse);
    Place(Memo3, l.Memo3);
    Place(Panel1, l.Panel1);
    Place(BtnImage, l.BtnImage);
    Place(LblFileName, l.LblFileName);
    Place(LblDisplay, l.LblDisplay);
    Place(Memo1, l.Memo1);
    Place(LblDescription, l.LblDescription);
    Place(ActionBox, l.ActionBox);
    Place(DriveBox, l.DriveBox);
}

void TForm1::FormResize() {
    ApplyLayout();
}

void TForm1::FormPaint() {
    if (platformId_ == 0 || platformId_ == 1)
        ApplyLayout();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::paintEvent(QPaintEvent* event) {
    FormPaint();
    QMainWindow::paintEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    CentreOnScreen();
    // A window manager reports the frame only once the window is mapped: give the window
    // its outer size again, frame included, and centre it at that size.
    QTimer::singleShot(0, this, [this] {
        const OuterSize outer = CurrentOuterSize();
        if (outer.width != wantedOuter_.width || outer.height != wantedOuter_.height) {
            SetOuterSize(wantedOuter_.width, wantedOuter_.height);
            CentreOnScreen();
        }
    });
}

void TForm1::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Focus leaves a control only when another control of this window takes it; a
        // window switch, a modal box or an opened menu leaves it where it is.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == EditFileName)
                EditFileNameExit();
            if (watched == Memo1)
                Memo1Exit();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ApplyDriveChoice() {
    const int drive = DriveBox->ItemIndex();
    const bool driveA = drive == 0;
    ADrive1->setChecked(driveA);
    BDrive1->setChecked(!driveA);
    const int action = ActionBox->ItemIndex();
    BtnImage->setText(ActionButtonCaption(action, drive));
    if (action != 0 && form3_)
        form3_->setWindowTitle(RestoreCaption(drive));
}

void TForm1::ActionBoxClick() {
    const int action = ActionBox->ItemIndex();
    const int drive = DriveBox->ItemIndex();
    LblFileName->setText(action == 0 ? QStringLiteral("Save Image to...")
                                     : QStringLiteral("Restore Image from..."));
    BtnImage->setText(ActionButtonCaption(action, drive));
    if (action != 0 && form3_)
        form3_->setWindowTitle(RestoreCaption(drive));
}

void TForm1::DriveBoxClick() {
    ApplyDriveChoice();
}

void TForm1::ADrive1Click() {
    DriveBox->SetItemIndex(0);
    ADrive1->setChecked(true);
    BDrive1->setChecked(false);
    ApplyDriveChoice();
}

void TForm1::BDrive1Click() {
    DriveBox->SetItemIndex(1);
    ADrive1->setChecked(false);
    BDrive1->setChecked(true);
    ApplyDriveChoice();
}

void TForm1::EditFileNameChange() {
    ImageFileName = EditFileName->text().toStdString();
}

void TForm1::Quit1Click() {
    close();
}

void TForm1::About1Click() {
    if (aboutBox_)
        aboutBox_->exec();
}

// The check mark is the action's own: a checkable action toggles itself when chosen.
void TForm1::Checkforbadsectors1Click() {}

// The commands below are wired to their controls; their work is done by the command layer.
void TForm1::Open1Click() {}
void TForm1::Save1Click() {}
void TForm1::BtnBrowseClick() {}
void TForm1::EditFileNameExit() {}
void TForm1::FromDisk1Click() {}
void TForm1::FromImage1Click() {}
void TForm1::FormatAClick() {}
void TForm1::FormatBClick() {}
void TForm1::BtnImageClick() {}
void TForm1::SaveFromAClick() {}
void TForm1::SaveFromBClick() {}
void TForm1::RestoreToAClick() {}
void TForm1::RestoreToBClick() {}
void TForm1::Memo1Exit() {}

}  // namespace pelidor::app
