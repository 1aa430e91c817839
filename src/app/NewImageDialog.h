// File > "New Image...": a blank formatted image of a chosen medium (every row of the media
// table) with a volume label, in the format its name's extension chooses. OK makes it
// (engine/ImageEdit.h MakeBlankImage: the same image `pelidor-cli new` makes); an existing
// file is replaced only after the overwrite question (No the default). A label or name that
// cannot be used is said and the dialog stays open. The image made is then opened in the
// main window and in Image Contents.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pelidor::app {

class NewImageDialog : public QDialog {
    Q_OBJECT
  public:
    explicit NewImageDialog(QWidget* parent);

    QComboBox* Medium = nullptr;    // the media table's rows, in code order
    QLineEdit* Label = nullptr;
    QLineEdit* FileName = nullptr;
    QPushButton* Browse = nullptr;

    // Makes the image; false (after saying why) when it was not made.
    bool MakeImage();
    // The image made last (UTF-8 path in Qt's form).
    QString Made() const { return made_; }

    // How boxes and the save dialog are run; tests answer here.
    std::function<QMessageBox::StandardButton(QMessageBox&)> RunBox;
    std::function<QString()> ChooseFile;  // empty: cancelled

    void accept() override;

  private:
    void Say(const QString& text);
    QString made_;
};

}  // namespace pelidor::app
