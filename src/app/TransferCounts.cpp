/*
 * Keeps the text line under the transfer window's bar in step with the bar. A helper object owned
 * by the window recomputes the line when the bar's value changes or the window is shown, timing
 * the work with its own clock. The kind of work is stored as a property on the window, so
 * SetCountedWork needs no access to the helper.
 */
#include "app/TransferCounts.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "app/TForm3.h"

namespace pelidor::app {

namespace {

// The form's dynamic property that says what its bar counts.
constexpr char kCountedWork[] = "pelidorCountedWork";

class TransferCounts : public QObject {
  public:
    explicit TransferCounts(TForm3& form3) : QObject(&form3), bar_(*form3.ProgressBar1) {
        label_ = &StatusLine(form3);
        connect(&bar_, &QProgressBar::valueChanged, this, &TransferCounts::Update);
        // A transfer sets the bar's range, often with the bar already at its start, and then
        // shows the window: the count starts afresh there.
        form3.installEventFilter(this);
        Update(bar_.value());
    }

  protected:
    // Only watches: the event still goes on to the window. Invalidating the clock makes Update
    // restart it even when the bar isn't at its minimum.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            clock_.invalidate();
            Update(bar_.value());
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void Update(int value) {
        if (value <= bar_.minimum() || !clock_.isValid())
            clock_.start();
        // An unset property reads as 0, which is CountedWork::Sectors, so that enumerator must
        // stay first.
        const auto work = static_cast<CountedWork>(parent()->property(kCountedWork).toInt());
        if (work == CountedWork::OwnText)
            return;
        label_->setText(TransferCountsText(value - bar_.minimum(), bar_.maximum() - bar_.minimum(),
                                           clock_.elapsed(), work));
    }

    QProgressBar& bar_;
    QLabel* label_ = nullptr;
    QElapsedTimer clock_;
};

}  // namespace

QString TransferCountsText(int done, int total, qint64 elapsedMs, CountedWork work) {
    QString text;
    if (work == CountedWork::WrittenThenChecked) {
        // The bar takes two steps per sector: with a total of 5760, step 3480 reads "600 of 2880
        // sectors checked".
        const int sectors = total / 2;
        text = done <= sectors ? TForm3::tr("%1 of %2 sectors written").arg(done).arg(sectors)
                               : TForm3::tr("%1 of %2 sectors checked")
                                     .arg(done - sectors)
                                     .arg(sectors);
    } else {
        text = TForm3::tr("%1 of %2 sectors").arg(done).arg(total);
    }
    // Also guards the divisions below against zero.
    if (done <= 0 || elapsedMs <= 0)
        return text;
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    const double bytesPerSecond = done * 512.0 / seconds;
    // Assumes the average pace so far continues: 1200 of 2880 after 10 s gives 60 KB/s and 10 *
    // 1680 / 1200 = 14 s left.
    const auto left = std::lround(seconds * std::max(0, total - done) / done);
    return TForm3::tr("%1, %2 KB/s, %3 s left")
        .arg(text)
        .arg(std::lround(bytesPerSecond / 1024.0))
        .arg(left);
}

// The window owns the new object and deletes it. Each call adds another, so call it once per
// window.
void InstallTransferCounts(TForm3& form3) {
    new TransferCounts(form3);
}

void SetCountedWork(TForm3& form3, CountedWork work) {
    form3.setProperty(kCountedWork, static_cast<int>(work));
}

QLabel& StatusLine(TForm3& form3) {
    auto* line = form3.findChild<QLabel*>(QStringLiteral("Label3"), Qt::FindDirectChildrenOnly);
    if (line == nullptr) {
        line = new QLabel(&form3);
        line->setObjectName(QStringLiteral("Label3"));
        line->setTextFormat(Qt::PlainText);
        // Under the bar, as wide as the bar and its percentage, above Cancel.
        line->setGeometry(16, 78, 357, 18);
        // A child added to a window already on screen stays hidden until it is shown explicitly.
        line->setVisible(true);
    }
    return *line;
}

}  // namespace pelidor::app
