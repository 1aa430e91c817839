#include "app/Keyboard.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/RadioGroup.h"
#include "app/TForm1.h"

namespace pelidor::app {

namespace {

// A ring in the palette's highlight colour around a control while it has the focus, for
// controls whose own frame does not show it (a read-only memo has no caret to show it
// either). It follows the control's geometry and never takes a click.
class FocusRing : public QWidget {
  public:
    static constexpr int kWidth = 2;

    explicit FocusRing(QWidget& target) : QWidget(target.parentWidget()), target_(target) {
        setObjectName(target.objectName() + QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        target.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &target_) {
            switch (event->type()) {
                case QEvent::FocusIn:
                    Follow();
                    show();
                    raise();
                    break;
                case QEvent::FocusOut:
                case QEvent::Hide:
                    hide();
                    break;
                case QEvent::Move:
                case QEvent::Resize:
                    Follow();
                    break;
                default:
                    break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
        const QRect r = rect();
        // Only the ring: the control inside stays as it draws itself.
        painter.fillRect(QRect(r.left(), r.top(), r.width(), kWidth), colour);
        painter.fillRect(QRect(r.left(), r.bottom() - kWidth + 1, r.width(), kWidth), colour);
        painter.fillRect(QRect(r.left(), r.top(), kWidth, r.height()), colour);
        painter.fillRect(QRect(r.right() - kWidth + 1, r.top(), kWidth, r.height()), colour);
    }

  private:
    void Follow() {
        setGeometry(target_.geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth));
        // The ring covers only the margin around the control, never the control itself.
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(kWidth, kWidth, -kWidth,
                                                                    -kWidth))));
    }

    QWidget& target_;
};

void GiveAccessKeys(RadioGroup& group, const QList<char16_t>& keys) {
    for (int i = 0; i < group.Count() && i < keys.size(); ++i) {
        QRadioButton* button = group.Button(i);
        button->setText(WithAccessKey(button->text(), keys[i]));
    }
}

}  // namespace

QString WithAccessKey(const QString& text, char16_t key) {
    if (text.contains(QLatin1Char('&')))
        return text;
    const qsizetype at = text.indexOf(QChar(key), 0, Qt::CaseInsensitive);
    if (at < 0)
        return text;
    QString marked = text;
    marked.insert(at, QLatin1Char('&'));
    return marked;
}

QString ShownText(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 == caption.size())
                break;
            ++i;  // "&&" shows one ampersand; "&x" shows x
        }
        shown.append(caption[i]);
    }
    return shown;
}

void InstallKeyboard(TForm1& form) {
    form.BtnBrowse->setText(WithAccessKey(form.BtnBrowse->text(), kBrowseKey));
    form.BtnImage->setText(WithAccessKey(form.BtnImage->text(), kActionButtonKey));
    GiveAccessKeys(*form.ActionBox, {u's', u'r'});
    GiveAccessKeys(*form.DriveBox, {u'a', u'b'});

    form.Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    form.Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    form.Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The list can be read from the keyboard (arrows, Page Up/Down) but not changed.
    form.Memo3->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    new FocusRing(*form.Memo3);
}

}  // namespace pelidor::app
