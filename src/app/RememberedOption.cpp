#include "app/RememberedOption.h"

#include <QAction>
#include <QSettings>
#include <memory>

namespace pelidor::app {

namespace {

std::unique_ptr<QSettings> ProgramSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("pelidor"), QStringLiteral("pelidor"));
}

}  // namespace

void RememberCheckState(QAction* item, const QString& key, bool byDefault) {
    item->setCheckable(true);
    const QVariant stored = ProgramSettings()->value(key);
    const bool readable = stored.isValid() && stored.canConvert<bool>() &&
                          (stored.typeId() == QMetaType::Bool ||
                           stored.toString() == QLatin1String("true") ||
                           stored.toString() == QLatin1String("false"));
    item->setChecked(readable ? stored.toBool() : byDefault);
    QObject::connect(item, &QAction::toggled, item, [key](bool checked) {
        const auto settings = ProgramSettings();
        settings->setValue(key, checked);
        settings->sync();
    });
}

}  // namespace pelidor::app
