#include "app/RescueFlow.h"

#include "app/CommandSupport.h"

#include <QLabel>

#include "app/TForm3.h"
#include "app/TransferCounts.h"
#include "engine/RescueEngine.h"

namespace pelidor::app {

std::optional<DamageReportData> RunWindowRescue(TransferState& state, UserPort& port,
                                                TForm3* form3, platform::Drive drive,
                                                const std::string& imagePath) {
    RescueOptions options;
    options.imagePath = imagePath;
    options.mapPath = imagePath + ".map";
    options.commandLine = "pelidor: Options > Rescue " +
                          std::string(drive.index == 0 ? "A:" : "B:") + " " + imagePath;

    // The pass and its counts on the line under the bar, and only the percentage beside it.
    QString caption;
    if (form3 != nullptr) {
        caption = form3->windowTitle();
        SetCountedWork(*form3, CountedWork::OwnText);
        QLabel& line = StatusLine(*form3);
        line.clear();
        options.onProgress = [form3, &line](const RescueProgress& p) {
            form3->Label1->setText(QStringLiteral("%1%").arg(p.percent));
            line.setText(TForm3::tr("Pass %1 of 3: %2 sectors recovered, %3 failed so far")
                             .arg(p.pass)
                             .arg(p.good)
                             .arg(p.failed));
        };
    }
    const RescueReport report = RescueDisk(state, port, drive, options);
    if (form3 != nullptr) {
        form3->setWindowTitle(caption);
        form3->Label1->setText(QStringLiteral("0%"));
        SetCountedWork(*form3, CountedWork::Sectors);
    }
    if (report.outcome == RescueOutcome::Failed || report.outcome == RescueOutcome::MediumUnknown ||
        report.media == nullptr) {
        return std::nullopt;
    }
    DamageReportData data = RescueDamageReport(report);
    data.imagePath = QString::fromStdString(imagePath);
    data.label = QString::fromStdString(ImageVolumeLabel(imagePath));
    data.when = QDateTime::currentDateTime();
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
