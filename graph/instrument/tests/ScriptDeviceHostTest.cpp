// A script run on the simulated instrument through a real device host: Test >
// Run Script checks and downloads it, the instrument plays it and the program
// serves every request. The files it writes are listed with their sizes in the
// build tree (tarnveil-screenshots/script-run-files.txt), and the saved plot,
// loaded back, is rendered there (script-annotated-graph.png). One script saved
// with each kind of line end leaves the same documents and files behind.
#include "DeviceHostSupport.h"

#include "views/AnalysisResultStore.h"

#include "testing/ImageColours.h"
#include "testing/KeptFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTextStream>

namespace {

class ScriptOnInstrument : public DeviceHostFixture {
protected:
    QString Folder(const char* key) const { return QString::fromStdString(AppSettings().get("Paths", key, "")); }

    // Requests the instrument waits on, in the records received so far.
    std::size_t AnsweredRequests() const
    {
        const std::string letters = Letters();
        return static_cast<std::size_t>(std::count_if(letters.begin(), letters.end(), [](char letter) {
            return std::string_view("Ubgjionxfp").find(letter) != std::string_view::npos;
        }));
    }
    std::size_t Acknowledgements() const { return static_cast<std::size_t>(std::count(link->writes.begin(), link->writes.end(), " ")); }
};

constexpr const char* kScript =
    "newimpf Piezo resonator\r"
    "exportformat 0 1 1 1 3\r"
    "setpen 0\r"
    "legend Wide sweep\r"
    "imptest 90000 110000 100\r"
    "wait\r"
    "legend Narrow sweep\r"
    "imptest 99000 101000 50\r"
    "wait\r"
    "message Annotating\r"
    "addfzqc 1 -1 31\r"
    "savegraph piezo\r"
    "exporttxt piezo\r"
    "exportbmp piezo\r"
    "close\r";

TEST_F(ScriptOnInstrument, ScriptMakesTestsSavesExportsAnnotatesAndCloses)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    const QString path = TempFolder("scripts") + "/piezo.tvs";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kScript);
    }
    link->writes.clear();
    link->received.clear();
    {
        forms::testing::ModalScript script;
        script.files({path});
        main->mnuRunTestScript_Click();
    }
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().front(), "loadscript  " + std::to_string(std::string(kScript).size()) + "\r");
    EXPECT_EQ(Sent().back(), "run\r");

    // The script's end: its state record with 0, after which nothing waits.
    ASSERT_TRUE(PumpUntil([&] {
        const std::string letters = Letters();
        return std::count(letters.begin(), letters.end(), 'k') >= 2 && !MainModule::gbfScriptRunning;
    }, std::chrono::seconds(60))) << Letters();
    EXPECT_EQ(AnsweredRequests(), 5u) << Letters();   // U, b, o, i and j, each once
    EXPECT_EQ(Acknowledgements(), AnsweredRequests());
    EXPECT_EQ(MainModule::gcolDocuments->Count(), 0);
    EXPECT_EQ(Panel(1), "Annotating");

    const QString plot = Folder("PlotFiles") + "/piezo.gzd";
    const QString text = Folder("ExportFiles") + "/piezo.txt";
    const QString image = Folder("ExportFiles") + "/piezo.bmp";
    QString listing;
    QTextStream out(&listing);
    for (const QString& file : {plot, text, image}) {
        const QFileInfo info(file);
        ASSERT_TRUE(info.isFile()) << file.toStdString();
        out << info.fileName() << "  " << info.size() << " bytes\n";
    }
    EXPECT_FALSE(QImage(image).isNull());
    QFile exported(text);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString exportedText = QString::fromLatin1(exported.readAll());
    EXPECT_TRUE(exportedText.contains("Points       : 100")) << exportedText.left(400).toStdString();
    EXPECT_TRUE(exportedText.contains("Pen legend   : Wide sweep")) << exportedText.left(400).toStdString();

    // The saved plot holds both sweeps and the resonance line of the second.
    ASSERT_TRUE(main->LoadExistingDocument(plot));
    frmDocument* document = main->ActiveDocument();
    ASSERT_NE(document, nullptr);
    document->gCurrentPen = 0;
    EXPECT_EQ(PointsInPen(*document), 100);
    document->gCurrentPen = 1;
    EXPECT_EQ(PointsInPen(*document), 50);
    const QString line = AnalysisResultStore::Read(*document->sgGraph);
    EXPECT_TRUE(line.startsWith("2) [Narrow sweep] - F1:")) << line.toStdString();
    out << "result line: " << line << "\n";

    main->window()->resize(1100, 760);
    document->setWindowState(forms::StateMaximized);
    chart::SciGraph& chart = *document->sgGraph;   // the user's view of the swept range
    chart.setManualScaleControlX(3);
    chart.setManualMinX(90000);
    chart.setManualMaxX(110000);
    chart.setSGactions(0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    const QString picture = KeepScreenshot(main->window()->grab().toImage(), "script-annotated-graph.png");
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_GT(testing_support::DistinctColours(QImage(picture), 3), 8) << "not a blank render";
    const QString listedName = testing_support::OwnFile("script-run-files.txt");
    QFile listed(listedName);
    ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
    listed.write(listing.toUtf8());
    listed.close();
    EXPECT_TRUE(testing_support::KeepFile(listedName, "tarnveil-screenshots", "script-run-files.txt"));
}

// Two sweeps of the resonator, saved and exported; the document stays open.
constexpr const char* kTwinLines[] = {
    "# Two sweeps of the resonator, saved and exported",
    "newimpf Resonator",
    "exportformat 0 1 1 1 3",
    "title Line ends",
    "setpen 0",
    "legend Wide",
    "imptest 95000 105000 20",
    "wait",
    "setpen 1",
    "legend Narrow",
    "imptest 99500 100500 10",
    "wait",
    "savegraph twin",
    "exporttxt twin",
    "exportbmp twin",
};

class ScriptLineEndsOnInstrument : public ScriptOnInstrument {
protected:
    // The script with its lines ended by the given ends in turn.
    static std::string Written(std::initializer_list<const char*> ends)
    {
        std::string text;
        auto end = ends.begin();
        for (const char* line : kTwinLines) {
            text += std::string(line) + *end;
            if (++end == ends.end())
                end = ends.begin();
        }
        return text;
    }

    // Runs the script file through Test > Run Script and waits for its end.
    void Run(const QString& path)
    {
        const std::size_t start = Letters().size();
        forms::testing::ModalScript script;
        script.files({path});
        main->mnuRunTestScript_Click();
        ASSERT_TRUE(PumpUntil([&] {
            const std::string letters = Letters().substr(start);
            return std::count(letters.begin(), letters.end(), 'k') >= 2 && !MainModule::gbfScriptRunning;
        }, std::chrono::seconds(60))) << Letters().substr(start);
    }

    // The open documents, each as its chart saves it, and the files the script
    // wrote, which are removed so that the next run writes its own.
    QMap<QString, QByteArray> TakeOutputs()
    {
        QMap<QString, QByteArray> outputs;
        const QString charts = TempFolder("charts");
        for (int i = 1; i <= MainModule::gcolDocuments->Count(); ++i) {
            frmDocument* document = MainModule::gcolDocuments->Item(i);
            const QString chart = charts + "/document.gzd";
            EXPECT_TRUE(document->sgGraph->SGsavetofile(chart));
            outputs.insert("open document " + document->caption(), ReadAndRemove(chart));
        }
        for (const QString& file : {Folder("PlotFiles") + "/twin.gzd", Folder("ExportFiles") + "/twin.txt",
                                    Folder("ExportFiles") + "/twin.bmp"}) {
            if (QFileInfo::exists(file))
                outputs.insert(QFileInfo(file).fileName(), ReadAndRemove(file));
        }
        return outputs;
    }

    static QByteArray ReadAndRemove(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        file.remove();
        return bytes;
    }
};

TEST_F(ScriptLineEndsOnInstrument, OneScriptWrittenFourWaysGivesTheSameDocumentsAndFiles)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    struct Variant {
        const char* name;
        std::string text;
    };
    const Variant variants[] = {
        {"CR", Written({"\r"})},
        {"CR LF", Written({"\r\n"})},
        {"LF", Written({"\n"})},
        {"mixed", Written({"\r", "\r\n", "\n"})},
    };
    // The documents carry the day's date, so the four runs must fall on one day;
    // a set that crossed midnight is run again.
    QList<QMap<QString, QByteArray>> runs;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDate day = QDate::currentDate();
        runs.clear();
        for (const Variant& variant : variants) {
            SCOPED_TRACE(variant.name);
            const QString path = TempFolder("scripts") + "/twin.tvs";
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(variant.text.data(), static_cast<qint64>(variant.text.size()));
            file.close();
            Run(path);
            runs.append(TakeOutputs());
            if (runs.size() == 1) {
                // The CR script, as the instrument has always read it: two sweeps in one
                // open document, named after the plot it was saved as, and both exports.
                ASSERT_EQ(runs.front().keys(), QStringList({"open document " + Folder("PlotFiles") + "/twin.gzd",
                                                            "twin.bmp", "twin.gzd", "twin.txt"}));
                frmDocument* document = MainModule::gcolDocuments->Item(1);
                document->gCurrentPen = 0;
                EXPECT_EQ(PointsInPen(*document), 20);
                document->gCurrentPen = 1;
                EXPECT_EQ(PointsInPen(*document), 10);
            }
        }
        if (QDate::currentDate() == day)
            break;
    }
    const QMap<QString, QByteArray>& twin = runs.front();
    for (qsizetype i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        EXPECT_EQ(runs[i].keys(), twin.keys());
        for (const QString& name : twin.keys())
            EXPECT_TRUE(runs[i].value(name) == twin.value(name)) << name.toStdString() << " differs";
    }
}

}  // namespace
