// The window's texts and the engine texts go through Qt's translation machinery. A translator
// that brackets exactly the source strings of the checked-in catalogue template
// (translations/pelidor.ts), in their contexts, stands in for a real language: a text shown
// bracketed went through tr() or the user port's translation and is in the catalogue; a text
// shown plain escaped it (or the template needs `--target update_translations`).
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <QXmlStreamReader>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "AppTestSupport.h"
#include "app/Keyboard.h"
#include "app/DamageReport.h"
#include "app/FormatDialog.h"
#include "app/ImageContents.h"
#include "app/ImageHashes.h"
#include "app/RadioGroup.h"
#include "app/TAboutBox.h"
#include "app/TForm1.h"
#include "app/TForm3.h"
#include "app/Translation.h"
#include "image/Description.h"
#include "image/ImageFile.h"
#include "support/ScriptedPort.h"
#include "support/TempDir.h"
#include "engine/MediaDetection.h"
#include "engine/Questions.h"
#include "engine/TransferEngines.h"
#include "engine/VerifyEngine.h"

namespace pelidor::app::test {
namespace {

using pelidor::test::ScriptedPort;
using pelidor::test::TempDir;
using pelidor::test::WriteAll;

class BracketingTranslator : public QTranslator {
  public:
    BracketingTranslator() {
        QFile file(QStringLiteral(PELIDOR_TRANSLATION_TEMPLATE));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << PELIDOR_TRANSLATION_TEMPLATE;
        QXmlStreamReader xml(&file);
        QString context;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                entries_.emplace(context, xml.readElementText());
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_GT(entries_.size(), 50u);
    }
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        const QString text = QString::fromUtf8(source);
        if (entries_.count({QString::fromLatin1(context), text}) == 0)
            return {};
        return QLatin1Char('[') + text + QLatin1Char(']');
    }

  private:
    std::set<std::pair<QString, QString>> entries_;
};

bool Bracketed(const QString& text) {
    return text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
}

// The file dialogs' contents and the standard OK and Cancel buttons are Qt's, translated by
// Qt's own catalogue.
bool InsideQtsOwnDialog(const QObject* object) {
    for (const QObject* o = object; o != nullptr; o = o->parent())
        if (qobject_cast<const QFileDialog*>(o) || qobject_cast<const QDialogButtonBox*>(o))
            return true;
    return false;
}

class TranslationTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(&translator);
        AppTest::TearDown();
    }

    // Every caption, label, button, menu item and tool tip of `window` and its children that
    // is not bracketed; names and drive letters are not translated.
    static QStringList UntranslatedTexts(QWidget& window) {
        static const QStringList kNotTranslated = {QString(),
                                                   QStringLiteral("Pelidor"),
                                                   QStringLiteral("Pelidor  (2)"),
                                                   QStringLiteral("A:"),
                                                   QStringLiteral("B:"),
                                                   QStringLiteral("0%")};
        QStringList texts = {window.windowTitle()};
        for (QObject* object : window.findChildren<QObject*>()) {
            if (InsideQtsOwnDialog(object))
                continue;
            if (const auto* action = qobject_cast<QAction*>(object);
                action && !action->isSeparator())
                texts << action->text();
            if (const auto* menu = qobject_cast<QMenu*>(object))
                texts << menu->title();
            if (const auto* label = qobject_cast<QLabel*>(object))
                texts << label->text();
            if (const auto* button = qobject_cast<QAbstractButton*>(object))
                texts << button->text();
            if (const auto* box = qobject_cast<QGroupBox*>(object))
                texts << box->title();
            if (const auto* widget = qobject_cast<QWidget*>(object))
                texts << widget->toolTip();
        }
        QStringList untranslated;
        for (const QString& text : texts)
            if (!kNotTranslated.contains(ShownText(text)) && !Bracketed(text))
                untranslated << text;
        return untranslated;
    }

    BracketingTranslator translator;
};

TEST_F(TranslationTest, EveryTextOfTheWindowsIsInTheCatalogue) {
    CreateWindows();
    FormatDialog format(1, FormatMediaOrder(nullptr), &Form1());
    DamageReportData damage;
    damage.summary = DamageReport::tr("The rescue was stopped.");
    DamageReport report(damage, &Form1());
    for (QWidget* window : std::initializer_list<QWidget*>{
             &Form1(), &windows->Form3(), &windows->AboutBox(), &format, &report})
        EXPECT_EQ(UntranslatedTexts(*window).join(QStringLiteral(" | ")).toStdString(), "")
            << window->objectName().toStdString();
    EXPECT_EQ(Form1().File1->title(), QStringLiteral("[&File]"));

    // Texts set by the commands: the restore action's captions.
    Form1().RestoreToB->setEnabled(true);
    Form1().ActionBox->SetItemIndex(1);
    EXPECT_EQ(Form1().LblFileName->text(), QStringLiteral("[Restore Image from...]"));
    EXPECT_EQ(ShownText(Form1().BtnImage->text()), QStringLiteral("[RESTORE Image To DRIVE A:]"));
    EXPECT_EQ(windows->Form3().windowTitle(), QStringLiteral("[Restoring Image to DRIVE A:]"));
}

// What the engines compose, and the texts that must stay as they are.
struct EngineCase {
    const char* what;
    Message message;
    QString translated;
};

// A compare that found two sectors differing, with no file system to name them.
VerifyResult FailedVerify() {
    VerifyResult r;
    r.differing = {3, 4};
    return r;
}

// `message` with another English text: what a build with a reworded text would say.
Message Reworded(Message message) {
    message.text = "Reworded: " + message.text;
    return message;
}

std::vector<EngineCase> EngineCases() {
    const std::string path = "/tmp/%1 Ärger.pld";  // a placeholder and non-ASCII in a path
    const QString qpath = QString::fromStdString(path);
    auto bracketed = [](const Message& m) { return "[" + QString::fromStdString(m.text) + "]"; };
    return {
        {"whole", Say(MessageId::WriteProtected), QStringLiteral("[Disk is write protected.]")},
        {"label", Say(MessageId::ImageFilesLabel), QStringLiteral("[Image Files...]")},
        {"caption", Say(MessageId::SavingCaptionB),
         QStringLiteral("[Saving Image of DRIVE B: to File.]")},
        {"prefix and path", Say(MessageId::OpenError, {path}), "[ERROR opening file  ]" + qpath},
        {"save question", SaveQuestion("B:", path), bracketed(SaveQuestion("B:", path))},
        {"restore question", RestoreQuestion(path, "A:", "720KB 3.5 Disk"),
         bracketed(RestoreQuestion(path, "A:", "720KB 3.5 Disk"))},
        {"overwrite question", OverwriteQuestion(), bracketed(OverwriteQuestion())},
        {"verify failed", SayVerifyFailed(FailedVerify(), {}),
         bracketed(SayVerifyFailed(FailedVerify(), {}))},
        {"medium question", MediumSuggestionQuestion(MediaTable[1], MessageId::RescueAsSuggested),
         bracketed(MediumSuggestionQuestion(MediaTable[1], MessageId::RescueAsSuggested))},
        {"drive without a device", Say(MessageId::DriveProblem, {"B", "no such drive"}),
         QStringLiteral("[Cannot use drive B: no such drive.]")},
        // Translated by the id, whatever the English text says ...
        {"reworded whole", Reworded(Say(MessageId::WriteProtected)),
         QStringLiteral("[Disk is write protected.]")},
        {"reworded prefix", Reworded(Say(MessageId::OpenError, {path})),
         "[ERROR opening file  ]" + qpath},
        // ... and a text without an id is never taken for one, even a catalogue's text.
        {"untyped catalogue text", Message(kWriteProtectedWarning),
         QStringLiteral("Disk is write protected.")},
        {"untyped prefix", Message(kOpenErrorPrefix + path),
         QString::fromUtf8(kOpenErrorPrefix) + qpath},
        {"a path only", path, qpath},
    };
}

TEST_F(TranslationTest, EngineMessagesAreTranslatedByTheirIdOnly) {
    for (const EngineCase& c : EngineCases())
        EXPECT_EQ(TranslateMessage(c.message), c.translated) << c.what;
}

TEST(TranslationWithoutCatalogue, EngineTextsStayAsTheyAre) {
    for (const EngineCase& c : EngineCases())
        EXPECT_EQ(TranslateMessage(c.message), QString::fromStdString(c.message.text)) << c.what;
}

// Messages the engines compose inside come typed: the window can translate them.
TEST_F(TranslationTest, ComposedEngineMessagesAreTyped) {
    ScriptedPort port;
    TransferState state;
    ASSERT_FALSE(DetectMedia(state, port, {fake, 0}));  // the fake drive fails with an OS error
    const auto boxes = port.Of(ScriptedPort::Kind::Message);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].id == MessageId::DriveProblem ||
                boxes[0].id == MessageId::DriveProblemOfDevice)
        << boxes[0].text;

    TempDir dir;
    WriteAll(dir / "plain.pld", std::vector<std::uint8_t>(600, 0x41));
    const DescriptionResult result = StripDescription(dir / "plain.pld");  // it has none
    ASSERT_FALSE(result.Ok);
    EXPECT_TRUE(Bracketed(TranslateMessage(result.Message))) << result.Message.text;
}

// An image reader's refusal reaches the window typed: each tool that reads an image in any
// format says it in the user's language (the port translates the message it is handed), the
// path put in as it is.
TEST_F(TranslationTest, ImageReadRefusalsAreTranslated) {
    TempDir dir;
    const std::string cut = (dir / "cut.pld").string();
    WriteAll(cut, std::vector<std::uint8_t>(10, 0));  // shorter than a header
    const std::string missing = (dir / "gone.imd").string();
    const std::pair<std::string, QString> rows[] = {
        {cut, QStringLiteral("[This file does not appear to be a correct image file.]")},
        {missing, "[ERROR opening file  ]" + QString::fromStdString(missing)},
    };
    using Shown = std::function<QString(const std::string&)>;
    const std::pair<const char*, Shown> tools[] = {
        {"Image Contents",
         [](const std::string& path) {
             ImageTreeModel model;
             QString why;
             EXPECT_FALSE(model.Load(path, &why));
             return why;
         }},
        {"Image Hashes",
         [](const std::string& path) {
             Message why;
             EXPECT_FALSE(HashImage(path, why));
             return TranslateMessage(why);
         }},
        {"Damage Report",
         [](const std::string& path) {
             Message why;
             EXPECT_FALSE(ImageDamageReport(path, {}, why));
             return TranslateMessage(why);
         }},
        {"Verify Disk Against Image",
         [](const std::string& path) {
             Message why;
             EXPECT_FALSE(ReadImageToCompare(path, why));
             return TranslateMessage(why);
         }},
    };
    for (const auto& [tool, shows] : tools)
        for (const auto& [path, shown] : rows)
            EXPECT_EQ(shows(path).toStdString(), shown.toStdString()) << tool;
}

// The port translates boxes, the transfer caption and the list label, but never the list's
// lines, which are the disk's own names.
TEST_F(TranslationTest, ThePortTranslatesItsTextsButNotTheListedNames) {
    CreateWindows();
    UserPort& port = *windows->Port;
    port.SetTransferCaption(Say(MessageId::SavingCaptionA));
    EXPECT_EQ(windows->Form3().windowTitle(), QStringLiteral("[Saving Image of DRIVE A: to File.]"));
    port.ShowFileListLabel(Say(MessageId::DiskFilesLabel));
    EXPECT_EQ(Form1().LblDisplay->text(), QStringLiteral("[Disk Files...]"));
    port.ClearFileList();
    port.AddFileListLine("Disk Files...");
    EXPECT_EQ(Form1().Memo3->toPlainText(), QStringLiteral("Disk Files..."));
}

// A compiled catalogue for the system's language in "translations" beside the program is
// loaded; for a language without one nothing is, and the window stays in English.
using TranslationInstallTest = AppTest;

TEST_F(TranslationInstallTest, LoadsTheCatalogueOfTheSystemLanguage) {
    const QLocale before;
    const std::filesystem::path folder =
        QCoreApplication::applicationDirPath().toStdString() + "/translations";
    std::filesystem::create_directories(folder);
    const std::filesystem::path ts = folder / "pelidor_de.ts";
    std::ofstream(ts) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                         "<TS version=\"2.1\" language=\"de\"><context>"
                         "<name>pelidor::app::TForm1</name><message><source>&amp;File</source>"
                         "<translation>&amp;Datei</translation></message></context></TS>\n";
    const std::string qm = (folder / "pelidor_de.qm").string();
    ASSERT_EQ(
        std::system(
            (std::string(PELIDOR_LRELEASE) + " -silent " + ts.string() + " -qm " + qm).c_str()),
        0);
    auto removeTranslators = [] {
        for (QTranslator* t : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly))
            delete t;  // uninstalls itself
    };

    QLocale::setDefault(QLocale(QLocale::Swahili));
    EXPECT_FALSE(InstallTranslations(*qApp));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(InstallTranslations(*qApp));
    CreateWindows();
    EXPECT_EQ(Form1().File1->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(Form1().Edit1->title(), QStringLiteral("&Edit"));  // not translated: English

    windows.reset();
    removeTranslators();
    QLocale::setDefault(before);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pelidor::app::test
