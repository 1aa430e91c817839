/*
 * Takes a single image file dropped on the main form or its boxes and makes it the form's chosen
 * image. An event filter looks at drags first and passes on what is not one local file, so text
 * dropping keeps working; a wanted drop goes to DropImageFile, which checks the form's state and
 * the file before choosing it.
 */
#include "app/ImageDrop.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

#include "app/CommandSupport.h"
#include "app/TForm1.h"
#include "image/ImageFile.h"
#include "engine/UserPort.h"

namespace pelidor::app {

namespace {

// The form is its QObject parent and deletes it, so the reference to the form stays valid for the
// filter's lifetime.
class ImageDropFilter : public QObject {
  public:
    explicit ImageDropFilter(TForm1& form) : QObject(&form), form_(form) {
        form.setAcceptDrops(true);
        // The boxes that take dropped text themselves see the drag first.
        for (QObject* target : std::initializer_list<QObject*>{
                 &form, form.EditFileName, form.Memo1->viewport(), form.Memo3->viewport()})
            target->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (!Wanted(*drag->mimeData()))
                    break;
                // While locked the drag is refused but still consumed, so the box underneath
                // cannot take the file's URL as text.
                if (form_.Locked())
                    drag->ignore();
                else
                    drag->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (!Wanted(*drop->mimeData()))
                    break;
                drop->acceptProposedAction();
                DropImageFile(form_, DroppedFile(*drop->mimeData()));
                return true;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static bool Wanted(const QMimeData& data) { return !DroppedFile(data).isEmpty(); }

    TForm1& form_;
};

}  // namespace

QString DroppedFile(const QMimeData& data) {
    if (!data.hasUrls())
        return {};
    const QList<QUrl> urls = data.urls();
    // Two files dropped together, or a web link, give an empty name, which Wanted() reads as not
    // for this filter.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return QDir::toNativeSeparators(urls.first().toLocalFile());
}

void DropImageFile(TForm1& form, const QString& fileName) {
    // The lock is tested again because the form can become locked between the drag and the drop.
    if (form.Locked() || form.Port() == nullptr || fileName.isEmpty())
        return;
    // A folder is refused too: it is not an image, whatever the system lets it be opened as.
    if (!IsImageFile(fileName.toStdString())) {
        form.Port()->ShowMessage(Say(MessageId::NotAnImage));
        return;
    }
    form.Memo1Exit();
    form.ChooseImageFile(fileName);
}

void InstallImageDrop(TForm1& form) {
    new ImageDropFilter(form);
}

}  // namespace pelidor::app
