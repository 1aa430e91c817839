// The transfer window: a small progress window with a percentage and a Cancel button that
// the engines show while they work. It stays created for the whole run and cannot be closed
// while a transfer is running.
#pragma once

#include <QWidget>

#include "engine/TransferState.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelidor::app {

class TForm3 : public QWidget {
    Q_OBJECT
  public:
    // `state` holds the flags the window sets (CancelRequested) and obeys
    // (TransferFinished); it must outlive the window.
    explicit TForm3(TransferState& state, QWidget* parent = nullptr);

    // Sets CancelRequested; the running engine notices it at its next check.
    void BtnCancelClick();
    // Whether the window may close now: only once the transfer has finished.
    bool FormCloseQuery() const;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* BtnCancel = nullptr;

  protected:
    // The close box and Escape act as Cancel while a transfer runs.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void PressCancel();

    TransferState& state_;
};

}  // namespace pelidor::app
