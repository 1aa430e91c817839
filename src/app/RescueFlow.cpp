#include "app/RescueFlow.h"

#include <QLabel>
#include <memory>

#include "app/TForm3.h"
#include "transfer/RescueEngine.h"

namespace pelidor::app {

std::optional<DamageReportData> RunWindowRescue(TransferState& state, UserPort& port,
                                                TForm3* form3, int drive,
                                                const std::string& imagePath) {
    RescueOptions options;
    options.imagePath = imagePath;
    options.mapPath = imagePath + ".map";
    options.commandLine = "pelidor: Options > Rescue " + std::string(drive == 0 ? "A:" : "B:") +
                          " " + imagePath;

    // The counts under the bar, and only the percentage beside it.
    std::unique_ptr<QLabel> counts;
    QString caption;
    if (form3 != nullptr) {
        caption = form3->windowTitle();
        counts = std::make_unique<QLabel>(form3);
        counts->setObjectName(QStringLiteral("RescueCounts"));
        counts->setGeometry(16, 78, 357, 18);
        counts->show();
        options.onProgress = [form3, label = counts.get()](const RescueProgress& p) {
            form3->Label1->setText(QStringLiteral("%1%").arg(p.percent));
            label->setText(TForm3::tr("Pass %1 of 3: %2 sectors recovered, %3 failed so far")
                               .arg(p.pass)
                               .arg(p.good)
                               .arg(p.failed));
        };
    }
    const RescueReport report = RescueDisk(state, port, drive, options);
    if (form3 != nullptr) {
        form3->setWindowTitle(caption);
        form3->Label1->setText(QStringLiteral("0%"));
    }
    if (report.outcome == RescueOutcome::Failed || report.outcome == RescueOutcome::MediumUnknown ||
        report.media == nullptr) {
        return std::nullopt;
    }
    DamageReportData data = RescueDamageReport(report);
    if (report.outcome != RescueOutcome::Done) {
        data.summary += QLatin1Char(' ') +
                        (report.outcome == RescueOutcome::Interrupted
                             ? DamageReport::tr("The rescue was stopped.")
                             : DamageReport::tr("The disk was taken out of the drive.")) +
                        QLatin1Char(' ') +
                        DamageReport::tr("The image and its map keep what was recovered: Rescue "
                                         "again to go on.");
    }
    return data;
}

}  // namespace pelidor::app
