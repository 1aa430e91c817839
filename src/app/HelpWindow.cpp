#include "app/HelpWindow.h"

#include <QAction>
#include <QMenu>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/TForm1.h"

namespace pelidor::app {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Pelidor Help"));
    setModal(false);
    Page = new QTextBrowser(this);
    Page->setObjectName(QStringLiteral("HelpPage"));
    Page->setOpenExternalLinks(true);
    Page->setSource(QUrl(QStringLiteral("qrc:/help/pelidor-help.html")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Page);
    resize(560, 480);
}

void InstallHelp(TForm1& form) {
    auto* help = new QAction(HelpWindow::tr("Pelidor &Help"), form.Help1);
    help->setObjectName(QStringLiteral("PelidorHelp1"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    form.Help1->insertAction(form.About1, help);
    QObject::connect(help, &QAction::triggered, &form, [&form] {
        auto* window = form.findChild<HelpWindow*>(QStringLiteral("HelpWindow"));
        if (window == nullptr)
            window = new HelpWindow(&form);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

}  // namespace pelidor::app
