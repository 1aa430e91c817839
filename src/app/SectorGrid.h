// The picture of a disk as a grid of its sectors: one row per cylinder, the tracks of its
// heads side by side in it, one cell per sector in track order, coloured by what is
// known of the sector; a legend below. The same picture is painted in the report window and
// saved as a PNG file.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelidor::app {

enum class SectorMark : std::uint8_t {
    Good,        // read
    Recovered,   // read after a read of it alone had failed: the disk is weak there
    Unreadable,  // every read of it failed
    NotTried,    // not read (yet): a rescue stopped part way
    // A read of it failed in a larger request and it waits for its read alone: a rescue
    // stopped before its later passes (the map's non-trimmed '*' and non-scraped '/' sectors)
    RetryPending,
};

// The colour of each mark: green, amber, red, grey and violet, told apart also by people who
// cannot tell red from green by their lightness (violet is the darkest).
QColor SectorMarkColour(SectorMark mark);

class SectorGrid : public QWidget {
    Q_OBJECT
  public:
    // `marks` holds one mark per logical sector of the medium `mediaCode`, drawn in the
    // medium's geometry from the media table (the default medium's for a code no medium has);
    // a sector past its end is drawn as NotTried.
    SectorGrid(int mediaCode, std::vector<SectorMark> marks, QWidget* parent = nullptr);

    // The whole picture: white background, the cylinder numbers, the grid, the legend.
    QImage Render() const;
    // The sectors of the medium: cells 0 .. Sectors() - 1.
    std::uint32_t Sectors() const;
    // Where logical sector `sector` is drawn in Render()'s picture (inside its grid lines).
    QRect CellRect(std::uint32_t sector) const;
    // Writes Render() as a PNG file to `path` through the program's file replacement (never a
    // half-written file; an existing file is kept until the new one is whole), with `caption`'s
    // lines written above the grid, wrapped to its width, and kept as the PNG's "Description"
    // text as well. An empty string when written, else why not.
    QString SavePng(const QString& path, const QStringList& caption = {}) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The legend's marks and words, in the order drawn, and its width in LabelFont().
    static std::vector<std::pair<SectorMark, QString>> LegendEntries();
    int LegendWidth() const;
    QFont LabelFont() const;
    std::uint32_t SectorsPerTrack() const;
    std::uint32_t Cylinders() const;
    int Heads() const;

    int mediaCode_;
    std::vector<SectorMark> marks_;
};

}  // namespace pelidor::app
