#include "app/TForm1.h"
#include "app/Placement.h"

#include <QAction>
#include <QStatusBar>
#include <QCloseEvent>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "app/CaptionFit.h"
#include "app/CommandSupport.h"
#include "app/DamageReport.h"
#include "app/FormatDialog.h"
#include "app/Keyboard.h"
#include "app/RecentFiles.h"
#include "app/FormatFlow.h"
#include "app/RadioGroup.h"
#include "app/RememberedOption.h"
#include "app/RescueFlow.h"
#include "listing/AcquisitionRecord.h"
#include "app/TAboutBox.h"
#include "app/TForm3.h"
#include "app/TransferCounts.h"
#include "app/WindowSize.h"
#include "image/Description.h"
#include "sys/FileReplace.h"
#include "image/ImageFile.h"
#include "image/Windows1252.h"
#include "listing/DriveListing.h"
#include "app/DescriptionEdit.h"
#include "formats/Registry.h"
#include "listing/ImageListing.h"
#include "drive/Platform.h"
#include "engine/FormatDisk.h"
#include "engine/MediaDetection.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"
#include "engine/UserPort.h"
#include "engine/VerifyEngine.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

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
    QString caption;
    if (action == 0)
        caption = driveA ? TForm1::tr("SAVE Image of DRIVE A: To File")
                         : TForm1::tr("SAVE Image of DRIVE B: To File");
    else
        caption = driveA ? TForm1::tr("RESTORE Image To DRIVE A:")
                         : TForm1::tr("RESTORE Image To DRIVE B:");
    return WithAccessKey(caption, kActionButtonKey);
}

QString RestoreCaption(int drive) {
    return drive == 0 ? TForm1::tr("Restoring Image to DRIVE A:")
                      : TForm1::tr("Restoring Image to DRIVE B:");
}

// A save dialog that, like the system's with "no read-only return", will not take a file that
// cannot be written: it says so and stays open.
class SaveFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && IsReadOnlyFile(files.first().toStdString())) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Pelidor"),
                            QDir::toNativeSeparators(files.first()) +
                                TForm1::tr("\nThis file is set read-only.\n"
                                           "Try again with a different file name."),
                            QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

// The description memo as the description trailer's routines fill it. Filling the memo leaves
// its modified flag clear: only the user's typing sets it.
class TForm1::DescriptionMemoView : public DescriptionMemo {
  public:
    explicit DescriptionMemoView(QPlainTextEdit& memo) : memo_(memo) {}

    void Clear() override {
        memo_.clear();
        memo_.document()->setModified(false);
    }
    // A line added to the memo ends in a line break, as a memo's added line does.
    void AddLine(const std::string& text) override {
        QString shown = memo_.document()->toRawText();
        shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        memo_.setPlainText(shown + DescriptionForMemo(text) + QLatin1Char('\n'));
        memo_.document()->setModified(false);
    }
    void ScrollUp(int lines) override {
        QScrollBar* bar = memo_.verticalScrollBar();
        bar->setValue(bar->value() - lines);
    }

  private:
    QPlainTextEdit& memo_;
};

TForm1::TForm1(platform::Platform& drives, QWidget* parent)
    : QMainWindow(parent),
      drives_(drives),
      state_(std::make_unique<TransferState>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pelidor"));
    QFont windowFont = font();
    windowFont.setPixelSize(13);
    setFont(windowFont);

    BuildControls();
    BuildMenu();
    memoView_ = std::make_unique<DescriptionMemoView>(*Memo1);
    resize(kDesignClientWidth, kDesignClientHeight + MainMenu1->sizeHint().height());
    ConnectHandlers();
    FormCreate();
    SetTabOrder();
}

void TForm1::SetTabOrder() {
    // The order the controls are seen in: the right-hand column from the top, then the
    // left-hand one. A group takes part through its radio buttons; the drive group gets its
    // items in FormCreate, so the order is set afterwards.
    QList<QWidget*> chain = {EditFileName, BtnBrowse};
    for (const RadioGroup* group : {ActionBox, DriveBox})
        for (int i = 0; i < group->Count(); ++i) chain.append(group->Button(i));
    chain += {BtnImage, Memo3, Memo1};
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

TForm1::~TForm1() {
    // No focus change while the controls go may run a command.
    EditFileName->removeEventFilter(this);
    Memo1->removeEventFilter(this);
    BtnImage->removeEventFilter(this);
    BtnBrowse->removeEventFilter(this);
    port_ = nullptr;
}

void TForm1::BuildDialogs() {
    // Made on first use: a file dialog looks up dozens of theme icons as it is built, which
    // would slow every start-up.
    if (SaveDialog1 == nullptr) {
        SaveDialog1 = new SaveFileDialog(this);
        SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    }
    if (OpenDialog1 == nullptr) {
        OpenDialog1 = new QFileDialog(this);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    }
}

void TForm1::BuildControls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);

    LblFileName = new QLabel(tr("Save Image to..."), ClientArea);
    LblFileName->setObjectName(QStringLiteral("LblFileName"));
    LblFileName->setFont(ArialFont());
    LblFileName->setGeometry(232, 8, 209, 16);

    LblDisplay = new QLabel(tr("Disk Files..."), ClientArea);
    LblDisplay->setObjectName(QStringLiteral("LblDisplay"));
    LblDisplay->setGeometry(19, 32, 68, 16);
    FitLabelWidth(LblDisplay);
    LblDisplay->hide();

    LblDescription = new QLabel(tr("Image Description"), ClientArea);
    LblDescription->setObjectName(QStringLiteral("LblDescription"));
    LblDescription->setGeometry(16, 265, 109, 16);
    FitLabelWidth(LblDescription);

    Panel1 = new QFrame(ClientArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(232, 88, 337, 137);

    ActionBox = new RadioGroup(tr("Action To Perform"), Panel1);
    ActionBox->setObjectName(QStringLiteral("ActionBox"));
    ActionBox->setFont(ArialFont());
    ActionBox->AddItem(tr("Save Image"));
    ActionBox->AddItem(tr("Restore Image"));
    ActionBox->SetItemIndex(0);
    ActionBox->setToolTip(tr("Save Image to file or Restore  image to disk."));
    ActionBox->setGeometry(24, 24, 129, 81);

    DriveBox = new RadioGroup(tr("Drive"), Panel1);
    DriveBox->setObjectName(QStringLiteral("DriveBox"));
    DriveBox->setFont(ArialFont());
    DriveBox->setToolTip(tr("Select drive to use."));
    DriveBox->setGeometry(216, 24, 89, 81);

    EditFileName = new QLineEdit(QStringLiteral("EditFileName"), ClientArea);
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->setFont(ArialFont());
    EditFileName->setGeometry(232, 24, 337, 24);

    BtnBrowse = new QPushButton(tr("Browse..."), ClientArea);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    BtnBrowse->setFont(ArialFont());
    BtnBrowse->setGeometry(584, 24, 65, 25);

    BtnImage = new QPushButton(tr("Save Image of DRIVE A: To File"), ClientArea);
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

    auto* description = new DescriptionEdit(ClientArea);
    // A character the description cannot hold is refused as it is typed or pasted.
    connect(description, &DescriptionEdit::Refused, this, [this](const QString& characters) {
        statusBar()->showMessage(
            tr("A description cannot hold %1: it was not taken.").arg(characters));
    });
    Memo1 = description;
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

    File1 = addMenu(MainMenu1, "File1", tr("&File"));
    Open1 = addItem(File1, "Open1", tr("&Open..."));
    Save1 = addItem(File1, "Save1", tr("&Save  As..."));
    N2 = addSeparator(File1, "N2");
    ADrive1 = addItem(File1, "ADrive1", tr("&A: Drive"));
    ADrive1->setCheckable(true);
    ADrive1->setChecked(true);
    BDrive1 = addItem(File1, "BDrive1", tr("&B: Drive"));
    BDrive1->setCheckable(true);
    BDrive1->setChecked(false);
    N1 = addSeparator(File1, "N1");
    Quit1 = addItem(File1, "Quit1", tr("E&xit"));

    Edit1 = addMenu(MainMenu1, "Edit1", tr("&Edit"));
    DisplayFiles1 = addMenu(Edit1, "DisplayFiles1", tr("&Display Files"));
    FromDisk1 = addItem(DisplayFiles1, "FromDisk1", tr("From &Disk"));
    FromImage1 = addItem(DisplayFiles1, "FromImage1", tr("From &Image"));
    FromImage1->setEnabled(false);
    N4 = addSeparator(Edit1, "N4");
    FormatA = addItem(Edit1, "FormatA", tr("Format  &A: "));
    FormatB = addItem(Edit1, "FormatB", tr("Format  &B:"));

    Options1 = addMenu(MainMenu1, "Options1", tr("&Options"));
    SaveImageofDriveA1 = addMenu(Options1, "SaveImageofDriveA1", tr("&Save Image"));
    SaveFromA = addItem(SaveImageofDriveA1, "SaveFromA", tr("Save From &A:"));
    SaveFromB = addItem(SaveImageofDriveA1, "SaveFromB", tr("Save From &B:"));
    SaveImageofDriveB1 = addMenu(Options1, "SaveImageofDriveB1", tr("&Restore Image"));
    RestoreToA = addItem(SaveImageofDriveB1, "RestoreToA", tr("Restore To &A:"));
    RestoreToB = addItem(SaveImageofDriveB1, "RestoreToB", tr("Restore To &B:"));
    Checkforbadsectors1 = addItem(Options1, "Checkforbadsectors1", tr("&Check for Bad Sectors"));
    Checkforbadsectors1->setCheckable(true);
    Checkforbadsectors1->setChecked(false);
    VerifyAfterRestore1 = addItem(Options1, "VerifyAfterRestore1", tr("&Verify After Restore"));
    RememberCheckState(VerifyAfterRestore1, QString::fromLatin1(kVerifyAfterRestoreKey), true);
    Rescue1 = addItem(Options1, "Rescue1", tr("R&escue..."));

    Help1 = addMenu(MainMenu1, "Help1", tr("&Help"));
    About1 = addItem(Help1, "About1", tr("&About..."));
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
    connect(Rescue1, &QAction::triggered, this, &TForm1::Rescue1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);

    connect(ActionBox, &RadioGroup::clicked, this, &TForm1::ActionBoxClick);
    connect(DriveBox, &RadioGroup::clicked, this, &TForm1::DriveBoxClick);
    connect(EditFileName, &QLineEdit::textChanged, this, &TForm1::EditFileNameChange);
    connect(BtnBrowse, &QPushButton::clicked, this, &TForm1::BtnBrowseClick);
    connect(BtnImage, &QPushButton::clicked, this, &TForm1::BtnImageClick);
    connect(EditFileName, &QLineEdit::returnPressed, this, &TForm1::EditFileNameReturn);
    EditFileName->installEventFilter(this);
    Memo1->installEventFilter(this);
    BtnImage->installEventFilter(this);
    BtnBrowse->installEventFilter(this);
}

void TForm1::FormCreate() {
    platform::Platform& os = drives_;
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
    BtnImage->setText(WithAccessKey(tr("SAVE Image of DRIVE A: To File"), kActionButtonKey));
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
    resize(std::max(1, width - frame.width()),
           std::max(1, height - frame.height() + StatusBarHeight(*this)));
    // A hidden window receives its resize event only when shown; the layout follows now.
    if (!isVisible())
        FormResize();
}

OuterSize TForm1::CurrentOuterSize() const {
    const QSize size = frameGeometry().size();
    return {size.width(), size.height() - StatusBarHeight(*this)};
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
    MainLayout l = ComputeMainLayout(outer.width, outer.height, CurrentLayout());
    // Where a rule's width would cut a caption (the smallest start sizes), the control grows.
    WidenToCaption(l.BtnBrowse, CaptionWidth(*BtnBrowse), width());
    WidenToCaption(l.BtnImage, CaptionWidth(*BtnImage), width());
    WidenToCaption(l.LblFileName, CaptionWidth(*LblFileName), width());
    WidenToCaption(l.ActionBox, CaptionWidth(*ActionBox), l.Panel1.width);
    WidenToCaption(l.DriveBox, CaptionWidth(*DriveBox), l.Panel1.width);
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

void TForm1::closeEvent(QCloseEvent* event) {
    if (locked_) {
        // As the transfer window's Cancel: the engine asks its question at its next check.
        closeWhenUnlocked_ = true;
        State().CancelRequested = true;
        event->ignore();
        return;
    }
    if (!CommitDescription() && port_ != nullptr && !port_->AskYesNo(Say(MessageId::CloseAnywayQuestion))) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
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
    // Where the user left the window last time; else the size from the screen, centred.
    if (RestoreWindowPlace(*this))
        return;
    app::CentreOnScreen(*this);
    // A window manager reports the frame only once the window is mapped: give the window
    // its outer size again, frame included, and centre it at that size.
    QTimer::singleShot(0, this, [this] {
        const OuterSize outer = CurrentOuterSize();
        if (outer.width != wantedOuter_.width || outer.height != wantedOuter_.height) {
            SetOuterSize(wantedOuter_.width, wantedOuter_.height);
            app::CentreOnScreen(*this);
        }
    });
}


bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == BtnImage || watched == BtnBrowse)) {
        // Enter presses a focused button, as Space does.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Focus leaves a control only when another control of this window takes it; a
        // window switch, a modal box or an opened menu leaves it where it is.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            !locked_) {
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
    if (action != 0)
        SetTransferCaption(RestoreCaption(drive));
}

void TForm1::ActionBoxClick() {
    const int action = ActionBox->ItemIndex();
    const int drive = DriveBox->ItemIndex();
    LblFileName->setText(action == 0 ? tr("Save Image to...") : tr("Restore Image from..."));
    BtnImage->setText(ActionButtonCaption(action, drive));
    if (action != 0)
        SetTransferCaption(RestoreCaption(drive));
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
    AboutBox().exec();
}

TAboutBox& TForm1::AboutBox() {
    if (!aboutBox_)
        aboutBox_ = std::make_unique<TAboutBox>();
    return *aboutBox_;
}

TForm3& TForm1::TransferWindow() {
    if (!form3_) {
        form3_ = std::make_unique<TForm3>(State());
        if (!transferCaption_.isEmpty())
            form3_->setWindowTitle(transferCaption_);
        emit TransferWindowBuilt(form3_.get());
    }
    return *form3_;
}

void TForm1::SetTransferCaption(const QString& caption) {
    transferCaption_ = caption;
    if (form3_)
        form3_->setWindowTitle(caption);
}

// The check mark is the action's own: a checkable action toggles itself when chosen.
void TForm1::Checkforbadsectors1Click() {}

// Choosing the image file.

void TForm1::Open1Click() {
    BrowseImageFile(BrowseMode::Open);
}

void TForm1::Save1Click() {
    BrowseImageFile(BrowseMode::Save, ImageRole::SaveTarget);
}

void TForm1::BtnBrowseClick() {
    BrowseImageFile(ActionBox->ItemIndex() == 0 ? BrowseMode::Save : BrowseMode::Open);
}

std::optional<QString> TForm1::ExecFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(files.first());
}

// "*.pld *.img ...": every extension of every format the window reads, for a file dialog.
static QString ReadableImagePatterns() {
    QStringList patterns;
    for (const formats::ImageFormat* format : formats::ImageFormats()) {
        for (const std::string_view extension : format->Extensions())
            patterns << QStringLiteral("*") + QString::fromUtf8(extension.data(),
                                                                qsizetype(extension.size()));
    }
    return patterns.join(QLatin1Char(' '));
}

void TForm1::BrowseImageFile(BrowseMode mode, ImageRole role) {
    if (locked_ || port_ == nullptr)
        return;
    const bool save = mode == BrowseMode::Save;
    BuildDialogs();
    QFileDialog& dialog = save ? *SaveDialog1 : *OpenDialog1;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pld"));
    if (save) {
        // The transfer commands ask about overwriting, the dialog does not.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // The name's extension chooses what a save writes.
        dialog.setNameFilters({tr("Pelidor files (*.pld)"), tr("ImageDisk files (*.imd)"),
                               tr("Bare sector images (*.img *.ima)"), tr("All files (*.*)")});
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters({tr("Disk images (%1)").arg(ReadableImagePatterns()),
                               tr("Pelidor files(*.pld)"), tr("All files(*.*)")});
    }
    dialog.setDirectory(DialogStartFolder());
    QString& lastName = save ? lastSaveName_ : lastOpenName_;
    if (!lastName.isEmpty())
        dialog.selectFile(lastName);

    const std::optional<QString> chosen = ExecFileDialog(dialog);
    // The keyboard comes back to this window, whatever the window system activated when the
    // dialog closed: the first access key pressed next is this window's.
    activateWindow();
    if (!chosen)
        return;
    lastName = *chosen;
    RememberDialogFolder(*chosen);
    ChooseImageFile(*chosen, role);
}

void TForm1::ChooseImageFile(const QString& fileName, ImageRole role) {
    if (locked_ || port_ == nullptr)
        return;
    EditFileName->setText(fileName);
    ImageFileName = EditFileName->text().toStdString();
    if (ImageFileName.empty()) {
        FromImage1->setEnabled(false);
        return;
    }
    Memo3->clear();
    if (role == ImageRole::SaveTarget)
        SelectAction(0);
    if (!FileExistsAt(ImageFileName)) {
        FromImage1->setEnabled(false);
        ForgetOtherDescription();
        return;
    }
    if (role == ImageRole::Opened)
        SelectAction(1);
    FromImage1->setEnabled(true);
    ListImageDirectory(ImageFileName, *port_);
    DescriptionText = Descriptions().Show(ImageFileName);
    describedImage_ = ImageFileName;
    emit ImageFileChosen(fileName);
}

void TForm1::SelectAction(int action) {
    if (ActionBox->ItemIndex() == action)
        return;
    ActionBox->SetItemIndex(action);
    ActionBoxClick();
}

void TForm1::ForgetOtherDescription() {
    if (describedImage_.empty() || describedImage_ == ImageFileName ||
        Memo1->document()->isModified())
        return;
    memoView_->Clear();
    DescriptionText.clear();
    describedImage_.clear();
}

void TForm1::EditFileNameExit() {
    if (port_ == nullptr)
        return;
    if (EditFileName->text().isEmpty()) {
        FromImage1->setEnabled(false);
        return;
    }
    AddDefaultExtension();
    FromImage1->setEnabled(true);
    if (!ShowImageContents())
        ForgetOtherDescription();
}

void TForm1::EditFileNameReturn() {
    if (locked_)
        return;
    EditFileNameExit();
    BtnImageClick();
}

void TForm1::AddDefaultExtension() {
    const QString text = EditFileName->text();
    if (text.contains(QLatin1Char('.')))
        return;
    EditFileName->setText(text + QStringLiteral(".pld"));
    ImageFileName = EditFileName->text().toStdString();
}

bool TForm1::ShowImageContents() {
    if (port_ == nullptr || !FileExistsAt(ImageFileName))
        return false;
    Memo3->clear();
    memoView_->Clear();
    ListImageDirectory(ImageFileName, *port_);
    DescriptionText = Descriptions().Show(ImageFileName);
    describedImage_ = ImageFileName;
    emit ImageFileChosen(EditFileName->text());
    return true;
}

DescriptionFlow TForm1::Descriptions() {
    return DescriptionFlow(*port_, *memoView_);
}

TransferFlow TForm1::Transfers() {
    TransferFlow flow(State(), *port_, drives_);
    flow.BeforeOverwrite([this](const std::string& imagePath) {
        emit ReplacingFile(QString::fromStdString(imagePath));
    });
    return flow;
}

void TForm1::FromDisk1Click() {
    if (locked_ || port_ == nullptr)
        return;
    const int drive = DriveBox->ItemIndex() == 0 ? 0 : 1;
    ListDriveDirectory({drives_, drive}, *port_);
    // The disk may have been changed since its medium was last found: the status follows.
    const MediaEntry* media = ProbeDrive({drives_, drive}).media;
    emit MediumFound(drive, media != nullptr ? QString::fromStdString(media->MediaName)
                                             : QString());
}

void TForm1::FromImage1Click() {
    if (locked_ || port_ == nullptr)
        return;
    if (!ShowImageContents())
        port_->ShowMessage(Say(MessageId::NoImageFile));
}

// Save and restore.

void TForm1::BtnImageClick() {
    const int action = ActionBox->ItemIndex() == 0 ? 0 : 1;
    StartTransfer(action, DriveBox->ItemIndex() == 0 ? 0 : 1, action == 0);
}

void TForm1::SaveFromAClick() {
    RunOptionsCommand(0, 0);
}

void TForm1::SaveFromBClick() {
    RunOptionsCommand(1, 0);
}

void TForm1::RestoreToAClick() {
    RunOptionsCommand(0, 1);
}

void TForm1::RestoreToBClick() {
    RunOptionsCommand(1, 1);
}

void TForm1::RunOptionsCommand(int drive, int action) {
    if (locked_ || port_ == nullptr)
        return;
    // Each selection that changes a group runs that group's reaction, as a click would.
    DriveBox->SetItemIndex(drive);
    ActionBox->SetItemIndex(action);
    if (action != 0)
        SetTransferCaption(RestoreCaption(drive));
    BtnImage->setText(ActionButtonCaption(action, drive));
    StartTransfer(action, drive, action == 0);
}

void TForm1::StartTransfer(int action, int drive, bool askOverwrite) {
    if (locked_ || port_ == nullptr)
        return;
    const TransferRequest request = CurrentRequest(action, drive);
    if (Transfers().Prepare(request.action, request.drive, request.imagePath, askOverwrite))
        RunTransfer(request);
}

TransferRequest TForm1::CurrentRequest(int action, int drive) const {
    TransferRequest request;
    request.action = action == 0 ? 0 : 1;
    request.drive = drive == 0 ? 0 : 1;
    request.imagePath = ImageFileName;
    request.description = DescriptionText;
    request.descriptionShown = !Memo1->document()->isEmpty();
    request.checkBadSectors = Checkforbadsectors1->isChecked();
    request.verifyAfterRestore = VerifyAfterRestore1->isChecked();
    return request;
}

bool TForm1::ConfirmTransfer(int action, const std::string& driveText) {
    return port_ != nullptr && Transfers().ConfirmTransfer(action, driveText, ImageFileName);
}

bool TForm1::ConfirmOverwrite() {
    return port_ != nullptr && Transfers().ConfirmOverwrite();
}

void TForm1::SetLocked(bool locked) {
    // The empty menu bar keeps its height, so the controls below it stay where they are.
    if (locked)
        MainMenu1->setMinimumHeight(MainMenu1->height());
    else
        MainMenu1->setMinimumHeight(0);
    if (locked) {
        QWidget* focused = QApplication::focusWidget();
        focusBeforeLock_ = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
    }
    // Set first: the focus leaving a control that is disabled now runs no command.
    locked_ = locked;
    for (QWidget* input : std::initializer_list<QWidget*>{BtnImage, BtnBrowse, EditFileName,
                                                          ActionBox, DriveBox, Memo1})
        input->setEnabled(!locked);
    for (QMenu* menu : {File1, Edit1, Options1, Help1}) menu->menuAction()->setVisible(!locked);
    emit LockChanged(locked);
    if (!locked) {
        if (focusBeforeLock_ != nullptr && focusBeforeLock_->isEnabled() &&
            focusBeforeLock_ != BtnImage && focusBeforeLock_ != BtnBrowse)
            focusBeforeLock_->setFocus(Qt::OtherFocusReason);
        focusBeforeLock_ = nullptr;
    }
    emit LockChanged(locked);
    if (!locked && closeWhenUnlocked_) {
        closeWhenUnlocked_ = false;
        // A transfer the user let go on (No to its question) has cleared the request.
        if (State().CancelRequested)
            QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TForm1::RunTransfer() {
    const int action = ActionBox->ItemIndex() == 0 ? 0 : 1;
    RunTransfer(CurrentRequest(action, DriveBox->ItemIndex()));
}

void TForm1::RunTransfer(const TransferRequest& request) {
    if (locked_ || port_ == nullptr)
        return;
    const JobLock lock(*this);
    port_->ProcessEvents();
    if (closeWhenUnlocked_)
        return;  // closed before the engine started: nothing to stop

    TransferFlow flow = Transfers();
    if (!flow.CheckFileName(request.imagePath))
        return;
    emit TransferStarting(request.action, request.drive);
    // The engines empty the list when they start; a transfer that lists nothing afterwards
    // (cancelled, declined, failed) puts back what the list showed under its heading.
    const QString listBefore = Memo3->toPlainText();
    const QString headingBefore = LblDisplay->text();
    const bool headingShown = LblDisplay->isVisibleTo(this);
    DescriptionFlow descriptions = Descriptions();
    const std::string startTime = NowUtc();
    const TransferOutcome outcome = flow.Execute(request, descriptions);
    emit TransferEnded(request.action, request.drive, outcome);
    if (request.action == 0 && outcome.done)
        emit ImageAcquired({"save", request.imagePath, request.drive, startTime,
                            State().DetectedMedia.MediaNameText(), State().BadSectors});
    bool listed = false;
    if (outcome.done)
        listed = ShowImageContents();
    if (!listed) {
        Memo3->setPlainText(listBefore);
        LblDisplay->setText(headingBefore);
        LblDisplay->setVisible(headingShown);
    }
    if (form3_)
        form3_->close();
    // After the warning the save has shown: which sectors and files, and the disk's picture.
    if (outcome.damageReport) {
        DamageReport report(SaveDamageReport(State(), request.imagePath), this);
        ExecDamageReport(report);
    }
}

void TForm1::Rescue1Click() {
    if (locked_ || port_ == nullptr)
        return;
    const std::string imagePath = ImageFileName;
    const int drive = DriveBox->ItemIndex() == 0 ? 0 : 1;
    if (!Transfers().CheckFileName(imagePath))
        return;
    std::optional<DamageReportData> result;
    bool closing = false;
    const std::string startTime = NowUtc();
    {
        const JobLock lock(*this);
        result = RunWindowRescue(State(), *port_, &TransferWindow(), {drives_, drive}, imagePath);
        if (form3_)
            form3_->close();
        // The window was closed during the rescue: it closes now, without a report on the way.
        closing = closeWhenUnlocked_ && State().CancelRequested;
    }
    if (result) {
        const MediaEntry* media = MediaByCode(result->mediaCode);
        emit ImageAcquired({"rescue", imagePath, drive, startTime,
                            media != nullptr ? media->MediaName : std::string(),
                            result->unreadable});
    }
    if (result && !closing) {
        ShowImageContents();
        DamageReport report(*result, this);
        ExecDamageReport(report);
    }
}

void TForm1::ExecDamageReport(DamageReport& report) {
    report.exec();
}

void TForm1::ShowDamageReport(const DamageReportData& data) {
    DamageReport report(data, this);
    ExecDamageReport(report);
}

// Editing the description.

void TForm1::Memo1Exit() {
    CommitDescription();
}

bool TForm1::CommitDescription() {
    if (port_ == nullptr || !Memo1->document()->isModified())
        return true;
    // A job holds the image: the edit waits, uncommitted, until the window is unlocked.
    if (locked_)
        return false;
    if (Descriptions().CommitEdit(Memo1->document()->toRawText(), ImageFileName,
                                  DescriptionText) != DescriptionFlow::Commit::Committed)
        return false;  // the edit stays uncommitted; leaving the memo tries again
    // Leaving the memo again without typing stores nothing.
    Memo1->document()->setModified(false);
    // Stored in an existing image, the text is that image's; otherwise it waits for a save.
    describedImage_ = FileExistsAt(ImageFileName) ? ImageFileName : std::string();
    return true;
}

// Formatting.

int TForm1::ExecFormatDialog(FormatDialog& dialog) {
    return dialog.exec();
}

void TForm1::FormatAClick() {
    FormatDrive(0);
}

void TForm1::FormatBClick() {
    FormatDrive(1);
}

#ifdef _WIN32

void TForm1::FormatDrive(int drive) {
    if (locked_)
        return;
    SHFormatDrive(reinterpret_cast<HWND>(winId()), static_cast<UINT>(drive), SHFMT_ID_DEFAULT, 0);
}

#else

void TForm1::FormatDrive(int drive) {
    if (locked_ || port_ == nullptr)
        return;
    FormatFlow flow(State(), *port_, drives_);
    FormatDialog dialog(drive, flow.OfferedMedia(drive), this);
    if (ExecFormatDialog(dialog) != QDialog::Accepted)
        return;

    FormatRequest request;
    request.media = dialog.SelectedMedia();
    request.label = dialog.VolumeLabel();
    request.quick = dialog.QuickFormat();
    // As DOS makes it: from the date and time of the format.
    const QDateTime now = QDateTime::currentDateTime();
    request.volumeSerial = static_cast<std::uint32_t>(now.toMSecsSinceEpoch() / 10) ^
                           static_cast<std::uint32_t>(now.date().toJulianDay() << 16);
    if (request.media == nullptr || !flow.Confirm(drive, *request.media))
        return;

    bool formatted = false;
    {
        const JobLock lock(*this);
        // A full format shows its progress in the transfer window; it cannot be cancelled.
        State().TransferFinished = false;
        TForm3& form3 = TransferWindow();
        form3.setWindowTitle(drive == 0 ? tr("Formatting DRIVE A:") : tr("Formatting DRIVE B:"));
        form3.BtnCancel->hide();
        SetCountedWork(form3, CountedWork::WrittenThenChecked);
        formatted = flow.Run(drive, request);
        State().TransferFinished = true;
        form3.close();
        SetCountedWork(form3, CountedWork::Sectors);
        form3.BtnCancel->show();
        if (ActionBox->ItemIndex() != 0)
            form3.setWindowTitle(RestoreCaption(DriveBox->ItemIndex()));
    }
    if (!formatted)
        return;
    // The list and the status bar show the new, empty disk, not what was there before.
    emit MediumFound(drive, QString::fromStdString(request.media->MediaName));
    if (!ListDriveDirectory({drives_, drive}, *port_))
        port_->ShowFileListLabel(Say(MessageId::DiskFilesLabel));
    flow.TellFormatted(drive);
}

#endif

}  // namespace pelidor::app
