// The About box: names the product and its version. Shown modally by Help > About...; every
// result of the modal loop means the same.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace pelidor::app {

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace pelidor::app
