#include "app/AppWindows.h"

#include <QMessageBox>

#include "app/BatchSaveWindow.h"
#include "app/CatalogueWindow.h"
#include "app/DriveStatus.h"
#include "app/FolderMount.h"
#include "app/HelpWindow.h"
#include "app/ImageContents.h"
#include "app/ImageDrop.h"
#include "app/ImageTools.h"
#include "app/Keyboard.h"
#include "app/RecentFiles.h"
#include "app/TransferCounts.h"
#include "app/WindowSize.h"

namespace pelidor::app {

std::unique_ptr<AppWindows> CreateAppWindows(platform::Platform& drives) {
    return CreateAppWindows(std::make_unique<TForm1>(drives),
                            [](TForm1& form1) { return std::make_unique<QtUserPort>(form1); });
}

std::unique_ptr<AppWindows> CreateAppWindows(std::unique_ptr<TForm1> form1,
                                             const UserPortMaker& makePort) {
    auto windows = std::make_unique<AppWindows>();
    windows->Form1 = std::move(form1);
    windows->Port = makePort(*windows->Form1);
    windows->Form1->SetUserPort(windows->Port.get());
    // What a desktop program offers beyond the window as designed.
    InstallKeyboard(*windows->Form1);
    InstallHelp(*windows->Form1);
    InstallImageDrop(*windows->Form1);
    InstallRecentFiles(*windows->Form1);
    InstallImageTools(*windows->Form1);
    InstallBatchSave(*windows->Form1);
    InstallImageContents(*windows->Form1);
    InstallDriveStatus(*windows->Form1);
    InstallCatalogue(*windows->Form1);
    InstallFolderMount(*windows->Form1);
    KeepMinimumSize(*windows->Form1);
    QObject::connect(windows->Form1.get(), &TForm1::TransferWindowBuilt, windows->Form1.get(),
                     [](TForm3* form3) { InstallTransferCounts(*form3); });
    return windows;
}

void ShowErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelidor"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace pelidor::app
