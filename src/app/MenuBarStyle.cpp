#include "app/MenuBarStyle.h"

#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QToolButton>

namespace pelidor::app {

namespace {

// Qt's name for the extension button of a QMenuBar.
constexpr char kExtensionName[] = "qt_menubar_ext_button";

bool IsMenuBarExtension(const QWidget* widget) {
    return widget != nullptr && qobject_cast<const QMenuBar*>(widget->parentWidget()) != nullptr &&
           widget->objectName() == QLatin1String(kExtensionName);
}

class MenuBarStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    // The extension button asks for its icon, with the menu bar as the widget and no option,
    // while the menu bar is built: it gets none yet.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (icon == SP_ToolBarHorizontalExtensionButton && option == nullptr &&
            qobject_cast<const QMenuBar*>(widget) != nullptr && !giving_)
            return {};
        return QProxyStyle::standardIcon(icon, option, widget);
    }

    void polish(QWidget* widget) override {
        if (IsMenuBarExtension(widget))
            widget->installEventFilter(this);
        QProxyStyle::polish(widget);
    }
    // QProxyStyle's other polish overloads stay visible beside the one above.
    using QProxyStyle::polish;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* button = qobject_cast<QToolButton*>(watched);
            if (button != nullptr && IsMenuBarExtension(button) && button->icon().isNull()) {
                // The icon the menu bar would have given it when it was built.
                giving_ = true;
                button->setIcon(standardIcon(SP_ToolBarHorizontalExtensionButton, nullptr,
                                             button->parentWidget()));
                giving_ = false;
            }
            watched->removeEventFilter(this);
        }
        return QProxyStyle::eventFilter(watched, event);
    }

  private:
    bool giving_ = false;
};

}  // namespace

void InstallMenuBarStyle(QApplication& app) {
    // The proxy takes the present style as its base and owns it from now on.
    app.setStyle(new MenuBarStyle(QApplication::style()));
}

}  // namespace pelidor::app
