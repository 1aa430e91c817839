#include "app/AppWindows.h"

#include <QMessageBox>

namespace pelidor::app {

std::unique_ptr<AppWindows> CreateAppWindows() {
    auto windows = std::make_unique<AppWindows>();
    windows->Form1 = std::make_unique<TForm1>();
    windows->AboutBox = std::make_unique<TAboutBox>();
    windows->Form3 = std::make_unique<TForm3>(windows->Form1->State());
    windows->Form1->SetAboutBox(windows->AboutBox.get());
    windows->Form1->SetTransferWindow(windows->Form3.get());
    windows->Port = std::make_unique<QtUserPort>(*windows->Form1, *windows->Form3);
    return windows;
}

void ShowErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelidor"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace pelidor::app
