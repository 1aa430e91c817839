#include "app/WindowSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "app/Keyboard.h"
#include "app/Layout.h"
#include "app/RadioGroup.h"
#include "app/RecentFiles.h"
#include "app/TForm1.h"

namespace pelidor::app {

namespace {

constexpr const char* kPlaceKey = "window/geometry";
constexpr const char* kPlaceScreenKey = "window/screen";  // the screen's size then

// The width a push button needs to show `caption` whole: its text and the style's margin and
// frame, without the least width some styles give a button for looks.
int ButtonWidthFor(const QPushButton& button, const QString& caption) {
    const QStyle* style = button.style();
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    return button.fontMetrics().horizontalAdvance(ShownText(caption)) + margin + 2 * frame;
}

int WidestButtonCaption(const QPushButton& button, const QStringList& captions) {
    int widest = 0;
    for (const QString& caption : captions)
        widest = std::max(widest, ButtonWidthFor(button, caption));
    return widest;
}

// A memo's frame, its document margins and one line of text.
int OneLineMemoHeight(const QPlainTextEdit& memo) {
    return 2 * memo.frameWidth() + memo.fontMetrics().lineSpacing() +
           2 * static_cast<int>(memo.document()->documentMargin());
}

// The width a radio group needs for its title and for each item's indicator and text where
// the group places it (its frame and margin on the left, its frame on the right).
int GroupWidthFor(const RadioGroup& group) {
    const QRect inside = group.contentsRect();
    const int rightFrame = group.width() - 1 - inside.right();
    int widest = inside.left() + group.fontMetrics().horizontalAdvance(group.title()) + rightFrame;
    for (int i = 0; i < group.Count(); ++i) {
        const QRadioButton* button = group.Button(i);
        const QStyle* style = button->style();
        const int content =
            style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) +
            button->fontMetrics().horizontalAdvance(ShownText(button->text()));
        // The layout's left margin is where the button stands; a pixel either side for the
        // focus frame around the text.
        const int left = group.layout() ? group.layout()->contentsMargins().left() : 0;
        widest = std::max(widest, inside.left() + left + content + 2 + rightFrame);
    }
    return widest;
}

QSize FrameExtra(const QWidget& window) {
    return window.frameGeometry().size() - window.geometry().size();
}

class MinimumSizeKeeper : public QObject {
  public:
    explicit MinimumSizeKeeper(TForm1& form) : QObject(&form), form_(form) {
        form.installEventFilter(this);
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form.LblFileName, form.BtnBrowse, form.BtnImage, form.ActionBox, form.DriveBox})
            control->installEventFilter(this);
        Apply();
    }

    void Apply() {
        const OuterSize outer = MinimumOuterSize(MeasureContentNeeds(form_), form_.CurrentLayout());
        const QSize frame = FrameExtra(form_);
        QSize least(std::max(1, outer.width - frame.width()),
                    std::max(1, outer.height - frame.height() + StatusBarHeight(form_)));
        // Never larger than the screen: a window the user cannot see whole is worse than a
        // cut caption.
        if (const QScreen* screen = form_.screen())
            least = least.boundedTo(screen->availableGeometry().size() - frame);
        form_.setMinimumSize(least);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool changed = type == QEvent::FontChange || type == QEvent::StyleChange ||
                             type == QEvent::LanguageChange ||
                             (watched == &form_ &&
                              (type == QEvent::Show || type == QEvent::ScreenChangeInternal));
        // Measured once the change has reached every control (and, after a show, once a
        // window manager has reported the frame).
        if (changed && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                Apply();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TForm1& form_;
    bool pending_ = false;
};

}  // namespace

int StatusBarHeight(const QMainWindow& window) {
    const auto* bar = window.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar == nullptr || !bar->isVisibleTo(&window))
        return 0;
    return bar->sizeHint().height();
}

ContentNeeds MeasureContentNeeds(const TForm1& form) {
    ContentNeeds needs;
    const QFontMetrics label = form.LblFileName->fontMetrics();
    needs.lblFileNameWidth =
        std::max(label.horizontalAdvance(TForm1::tr("Save Image to...")),
                 label.horizontalAdvance(TForm1::tr("Restore Image from..."))) +
        2 * form.LblFileName->margin();
    needs.btnBrowseWidth = ButtonWidthFor(*form.BtnBrowse, form.BtnBrowse->text());
    needs.btnImageWidth = WidestButtonCaption(
        *form.BtnImage,
        {TForm1::tr("SAVE Image of DRIVE A: To File"), TForm1::tr("SAVE Image of DRIVE B: To File"),
         TForm1::tr("RESTORE Image To DRIVE A:"), TForm1::tr("RESTORE Image To DRIVE B:")});
    needs.actionBoxWidth = GroupWidthFor(*form.ActionBox);
    needs.actionBoxHeight = form.ActionBox->minimumSizeHint().height();
    needs.driveBoxWidth = GroupWidthFor(*form.DriveBox);
    needs.driveBoxHeight = form.DriveBox->minimumSizeHint().height();
    needs.memo3Height = OneLineMemoHeight(*form.Memo3) +
                        form.Memo3->horizontalScrollBar()->sizeHint().height();
    needs.memo1Height = OneLineMemoHeight(*form.Memo1);
    const QSize frame = FrameExtra(form);
    needs.nonClientWidth = frame.width();
    needs.nonClientHeight = frame.height() + form.MainMenu1->sizeHint().height();
    return needs;
}

void KeepMinimumSize(TForm1& form) {
    new MinimumSizeKeeper(form);
}

bool RestoreWindowPlace(QMainWindow& window) {
    QSettings settings = ProgramSettings();
    const QByteArray place = settings.value(QLatin1String(kPlaceKey)).toByteArray();
    const QSize screen = settings.value(QLatin1String(kPlaceScreenKey)).toSize();
    // A size left on another screen is the wrong share of this one.
    if (place.isEmpty() || window.screen() == nullptr || screen != window.screen()->size() ||
        !window.restoreGeometry(place))
        return false;
    // A screen that has gone since: the window comes back where it can be seen.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(window.frameGeometry()))
            return true;
    return false;
}

void StoreWindowPlace(const QMainWindow& window) {
    QSettings settings = ProgramSettings();
    const QScreen* screen = window.screen();
    // The start size is the whole window's, status bar included.
    const QSize outer = window.frameGeometry().size();
    const OuterSize fromScreen =
        screen != nullptr ? MainWindowOuterSize(screen->size().width(), screen->size().height())
                          : OuterSize{};
    if (screen == nullptr || (outer.width() == fromScreen.width &&
                              outer.height() == fromScreen.height)) {
        // The window was not resized: the next start takes its size from the screen again.
        settings.remove(QLatin1String(kPlaceKey));
        settings.remove(QLatin1String(kPlaceScreenKey));
        return;
    }
    settings.setValue(QLatin1String(kPlaceKey), window.saveGeometry());
    settings.setValue(QLatin1String(kPlaceScreenKey), screen->size());
}

}  // namespace pelidor::app
