#include "app/RememberedOption.h"

#include <QAction>
#include <QSettings>

#include "app/RecentFiles.h"

namespace pelidor::app {

void RememberCheckState(QAction* item, const QString& key, bool byDefault) {
    item->setCheckable(true);
    const QVariant stored = ProgramSettings().value(key);
    const bool readable = stored.isValid() && stored.canConvert<bool>() &&
                          (stored.typeId() == QMetaType::Bool ||
                           stored.toString() == QLatin1String("true") ||
                           stored.toString() == QLatin1String("false"));
    item->setChecked(readable ? stored.toBool() : byDefault);
    QObject::connect(item, &QAction::toggled, item, [key](bool checked) {
        QSettings settings = ProgramSettings();
        settings.setValue(key, checked);
        settings.sync();
    });
}

}  // namespace pelidor::app
