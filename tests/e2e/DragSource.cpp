// pelidor-e2e-drag-source FILE: a small window that drags FILE (text/uri-list) when the mouse
// is pressed on it, as a file manager does; the end-to-end run drops it on the main window.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

class Source : public QWidget {
  public:
    explicit Source(QString file) : file_(std::move(file)) {
        setWindowTitle(QStringLiteral("drag source"));
        resize(120, 120);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file_)});
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

  private:
    QString file_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    Source source(QString::fromLocal8Bit(argv[1]));
    source.move(0, 0);
    source.show();
    return app.exec();
}
