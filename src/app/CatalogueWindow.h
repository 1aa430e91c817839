// The catalogue from the window: Options > "Search Catalogue..." opens a small window that
// searches a catalogue (pelidor-cli catalog: an SQLite file, or a postgresql:// connection
// string typed in) for files by name or by hash and opens a found file's image in the main
// window; two remembered check items of the Options menu act on every image a save or a
// rescue writes: one writes its acquisition record (IMAGE.dfxml) beside it, the other adds it
// (with that record) to the catalogue chosen last in the search window.
//
// The catalogue's client libraries are loaded when a search first opens a catalogue: a
// window that never searches starts as it did without them.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace pelidor::app {

class TForm1;
struct AcquiredImage;

inline constexpr const char* kCatalogueKey = "Options/Catalogue";
inline constexpr const char* kAddToCatalogueKey = "Options/AddSavedImagesToCatalogue";
inline constexpr const char* kWriteRecordKey = "Options/WriteAcquisitionRecord";

class CatalogueWindow : public QDialog {
    Q_OBJECT
  public:
    // Starts with the catalogue chosen last.
    explicit CatalogueWindow(TForm1& form);

    // Searches the catalogue named in its box for the text in the search box: a SHA-256,
    // SHA-1 or MD5 (64, 40 or 32 hex digits) finds the files with those contents, anything
    // else is a file name or path with * and ? (any case). The results fill the table; a
    // failure is said under it. A catalogue that opens is remembered.
    void Search();
    // Opens the image of the selected row in the main window, as Open does.
    void OpenSelectedImage();

    QLineEdit* CatalogueName = nullptr;
    QPushButton* ChooseCatalogue = nullptr;
    QLineEdit* SearchText = nullptr;
    QPushButton* SearchButton = nullptr;
    QTableWidget* Results = nullptr;
    QLabel* Status = nullptr;
    QPushButton* OpenImage = nullptr;

  private:
    void Choose();
    TForm1& form_;
};

// What the catalogue's add says when it ends, for the window and its tests.
class CatalogueAdder : public QObject {
    Q_OBJECT
  public:
    explicit CatalogueAdder(TForm1& form);
    ~CatalogueAdder() override;
    // Writes the record and adds to the catalogue as the two check items ask.
    void Acquired(const AcquiredImage& image);
    // The runs of pelidor-cli catalog add still going.
    int Running() const { return running_; }

  signals:
    // pelidor-cli catalog add of `imagePath` ended; `ok` false after the user was told why.
    void AddFinished(const QString& imagePath, bool ok);

  private:
    void Add(const QString& imagePath);
    TForm1& form_;
    int running_ = 0;
};

// Options > "Search Catalogue...", "Add Saved Images to Catalogue" and "Write Acquisition
// Record", after Rescue.... The search window is built on first use and kept.
void InstallCatalogue(TForm1& form);

}  // namespace pelidor::app
