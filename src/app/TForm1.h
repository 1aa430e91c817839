// The main window: the action and drive groups, the file-name box, the action button, the
// list memo and the description memo, and the main menu. The controls are public so that the
// commands, the user port and tests reach them by their names.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "app/Layout.h"
#include "transfer/TransferState.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace pelidor::app {

class RadioGroup;
class TAboutBox;
class TForm3;

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the window as designed and runs FormCreate. The window is not shown.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The other two windows, once they exist (they are created after this one).
    void SetAboutBox(TAboutBox* aboutBox) { aboutBox_ = aboutBox; }
    void SetTransferWindow(TForm3* form3) { form3_ = form3; }
    TAboutBox* AboutBox() const { return aboutBox_; }
    TForm3* TransferWindow() const { return form3_; }

    // The platform identifier read when the window was created (0 Win32s, 1 Windows 95/98,
    // 2 the NT family and POSIX systems).
    int PlatformId() const { return platformId_; }

    // Sets the window's outer size (frame, caption and menu bar included) as far as the
    // window system lets the frame be known; without a frame it is the window's size.
    void SetOuterSize(int width, int height);
    // The layout's W and H: the outer size as the window reports it now.
    OuterSize CurrentOuterSize() const;

    // The geometry that the layout works on, read from the controls.
    MainLayout CurrentLayout() const;
    // Places the working controls from the window's outer size.
    void ApplyLayout();

    // Sets the caption above the list memo (wide enough for its text) and shows it.
    void SetFileListLabel(const QString& caption);

    // Routines of the commands.
    void ApplyDriveChoice();

    // Event handlers.
    void FormCreate();
    void FormResize();
    void FormPaint();
    void Quit1Click();
    void Open1Click();
    void Save1Click();
    void BtnBrowseClick();
    void ADrive1Click();
    void BDrive1Click();
    void DriveBoxClick();
    void ActionBoxClick();
    void EditFileNameChange();
    void EditFileNameExit();
    void FromDisk1Click();
    void FromImage1Click();
    void FormatAClick();
    void FormatBClick();
    void BtnImageClick();
    void SaveFromAClick();
    void SaveFromBClick();
    void RestoreToAClick();
    void RestoreToBClick();
    void Checkforbadsectors1Click();
    void Memo1Exit();
    void About1Click();

    // State kept for the whole run. ImageFileName always equals EditFileName's text (UTF-8).
    std::string ImageFileName;
    std::string DescriptionText;
    // The transfer buffer, flags and detected medium shared with the engines.
    TransferState& State() { return *state_; }

    // Controls.
    QWidget* ClientArea = nullptr;
    QLabel* LblFileName = nullptr;
    QLabel* LblDisplay = nullptr;
    QLabel* LblDescription = nullptr;
    QFrame* Panel1 = nullptr;
    RadioGroup* ActionBox = nullptr;
    RadioGroup* DriveBox = nullptr;
    QLineEdit* EditFileName = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QPushButton* BtnImage = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // The main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* N2 = nullptr;
    QAction* ADrive1 = nullptr;
    QAction* BDrive1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Quit1 = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* DisplayFiles1 = nullptr;
    QAction* FromDisk1 = nullptr;
    QAction* FromImage1 = nullptr;
    QAction* N4 = nullptr;
    QAction* FormatA = nullptr;
    QAction* FormatB = nullptr;
    QMenu* Options1 = nullptr;
    QMenu* SaveImageofDriveA1 = nullptr;
    QAction* SaveFromA = nullptr;
    QAction* SaveFromB = nullptr;
    QMenu* SaveImageofDriveB1 = nullptr;
    QAction* RestoreToA = nullptr;
    QAction* RestoreToB = nullptr;
    QAction* Checkforbadsectors1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void BuildMenu();
    void ConnectHandlers();
    void SetTabOrder();
    void CentreOnScreen();

    std::unique_ptr<TransferState> state_;
    TAboutBox* aboutBox_ = nullptr;
    TForm3* form3_ = nullptr;
    int platformId_ = 2;
    OuterSize wantedOuter_;
    bool shownOnce_ = false;
};

}  // namespace pelidor::app
