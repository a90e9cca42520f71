// The window, its three pages and the navigation between them, the
// information and frequency fields, Start and Stop, help, start-up and closing.
#include "fmrMain.h"

#include "AerialToolPicture.h"
#include "GeneralFunctions.h"
#include "InstrumentPicture.h"
#include "frmTesmerMessage.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Services.h"
#include "forms/Placement.h"

#include <QCoreApplication>
#include <QFont>

#include <functional>


namespace {

// A control's place on its form as designed: left, top, width and height in twips.
struct Place {
    double left, top, width, height;
};

void PlaceControl(QWidget* control, const Place& place)
{
    forms::placeControl(control, place.left, place.top, place.width, place.height);
}

// The order matches the txtInfo indexes, and the three constants below index into it.
const char* const InfoCaptions[] = {"Sub S/N:",   "Product Line:", "Sub Size:", "Test Type:",
                                    "Tech Name:", "Tool temp:",    "Location:", "Comments:"};
// Only fields before InfoComments are required by CheckInformation. Tech name and location are
// kept in the settings between runs.
constexpr int InfoTechName = 4, InfoLocation = 6, InfoComments = 7;

// Frequency defaults in hertz, as text.
const QString DefaultFrequencyA = QStringLiteral("2000000");
const QString DefaultFrequencyB = QStringLiteral("400000");

QLabel* NewLabel(const QString& caption, QWidget* parent, const Place& place)
{
    auto* label = new QLabel(caption, parent);
    // Plain text keeps captions from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    PlaceControl(label, place);
    return label;
}

// A result cell or value: sunken, so an empty one still shows its place.
QLabel* NewValueLabel(QWidget* parent, const Place& place)
{
    QLabel* label = NewLabel(QString(), parent, place);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A picture drawn to the size of its place.
QLabel* NewPicture(const std::function<QPixmap(QSize)>& draw, QWidget* parent, const Place& place)
{
    auto* label = new QLabel(parent);
    PlaceControl(label, place);
    // The pixmap is drawn once here, at the label's placed size.
    label->setPixmap(draw(label->size()));
    return label;
}

QPushButton* NewButton(const QString& caption, QWidget* parent, const Place& place)
{
    auto* button = new QPushButton(caption, parent);
    PlaceControl(button, place);
    return button;
}

void SetBold(QWidget* widget, double pointSize = 0)
{
    QFont font = widget->font();
    font.setBold(true);
    // A point size of zero or less keeps the widget's current size.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    widget->setFont(font);
}

}  // namespace

// The form starts on an offline link, so Device() has a link before SetDevice is called.
fmrMain::fmrMain() : Form(QStringLiteral("fmrMain")), device_(std::make_unique<OfflineDeviceLink>())
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setMaxButton(false);
    setDesignSize(10440, 8520);
    WireDeviceEvents();
}

fmrMain::~fmrMain() = default;

void fmrMain::SetDevice(std::unique_ptr<DeviceLink> device)
{
    // A null device falls back to an offline link. The handlers are wired again because they live
    // on the link object itself.
    device_ = device ? std::move(device) : std::make_unique<OfflineDeviceLink>();
    WireDeviceEvents();
}

void fmrMain::WireDeviceEvents()
{
    DeviceLink& link = Device();
    link.Connect = [this] { Device_Connect(); };
    link.DataReceived = [this] { Device_DataReceived(); };
    link.Disconnect = [this] { Device_Disconnect(); };
}

r41::SettingsStore fmrMain::AppSettings()
{
    return r41::SettingsStore(AppTitle.toStdString());
}

QString fmrMain::StoredFrequencyA(std::int16_t index)
{
    // Frequencies are stored per aerial name under "FreqA" or "FreqB". For example, T1 with
    // nothing stored gives "2000000".
    return QString::fromStdString(AppSettings().get("FreqA", AerialName(index).toStdString(),
                                                    DefaultFrequencyA.toStdString()));
}

QString fmrMain::StoredFrequencyB(std::int16_t index)
{
    return QString::fromStdString(AppSettings().get("FreqB", AerialName(index).toStdString(),
                                                    DefaultFrequencyB.toStdString()));
}

// ---- controls ----

void fmrMain::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("  ") + AppTitle);
    // The three pages share one place, and ShowPage shows exactly one of them.
    for (int i = 0; i <= 2; ++i) {
        auto* page = new QFrame(window);
        forms::placeControl(page, 120, 120, 10200, 5760);
        page->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Picture1.setElement(i, page);
    }
    CreateInformationPage(Picture1[0]);
    CreateAerialPage(Picture1[1]);
    CreateResultsPage(Picture1[2]);
    CreateCommonControls(window);
}

void fmrMain::CreateInformationPage(QWidget* page)
{
    SetBold(NewLabel(QStringLiteral("Information"), page, Place{240, 120, 3000, 375}), 11);
    for (int i = 0; i < 8; ++i) {
        const double top = 720 + i * 570;
        NewLabel(InfoCaptions[i], page, Place{240, top + 30, 1800, 285});
        auto* text = new QLineEdit(page);
        // The comments field is wider than the other seven.
        forms::placeControl(text, 2160, top, i == InfoComments ? 7680 : 4800, 345);
        txtInfo.setElement(i, text);
        // The captured index lets one handler serve all eight fields.
        forms::onKeyPress(text, [this, i](int& keyAscii) { txtInfo_KeyPress(i, keyAscii); });
        forms::onChange(text, [this, i] { txtInfo_Change(i); });
    }
}

void fmrMain::CreateAerialPage(QWidget* page)
{
    lblAerial = NewLabel(QString(), page, Place{240, 120, 3000, 480});
    SetBold(lblAerial.peek(), 14);

    frmTestParameters = new QGroupBox(QStringLiteral("Test parameters"), page);
    forms::placeControl(frmTestParameters.peek(), 240, 720, 5760, 1440);
    QWidget* group = frmTestParameters.peek();
    lblFreqLabel.setElement(0, NewLabel(QStringLiteral("Frequency A (Hz):"), group, Place{240, 420, 2160, 285}));
    txtFrequencyA = new QLineEdit(group);
    forms::placeControl(txtFrequencyA.peek(), 2520, 390, 2520, 345);
    lblFreqLabel.setElement(1, NewLabel(QStringLiteral("Frequency B (Hz):"), group, Place{240, 900, 2160, 285}));
    txtFrequencyB = new QLineEdit(group);
    forms::placeControl(txtFrequencyB.peek(), 2520, 870, 2520, 345);
    forms::onKeyPress(txtFrequencyA.peek(), [this](int& keyAscii) { txtFrequencyA_KeyPress(keyAscii); });
    forms::onKeyPress(txtFrequencyB.peek(), [this](int& keyAscii) { txtFrequencyB_KeyPress(keyAscii); });

    cmdStart = NewButton(QStringLiteral("&Start"), page, Place{6480, 840, 1800, 615});
    SetBold(cmdStart.peek());
    cmdSaveTestParameters = NewButton(QStringLiteral("Sa&ve test parameters"), page, Place{240, 2340, 2760, 375});
    forms::onClick(cmdStart.peek(), [this] { cmdStart_Click(); });
    forms::onClick(cmdSaveTestParameters.peek(), [this] { cmdSaveTestParameters_Click(); });

    const char* const resultCaptions[] = {"Frequency A Results:", "Frequency B Results:"};
    for (int i = 0; i <= 1; ++i) {
        auto* frame = new QGroupBox(resultCaptions[i], page);
        forms::placeControl(frame, 240 + i * 4920, 3000, 4680, 1440);
        fmResults.setElement(i, frame);
        NewLabel(QStringLiteral("Phase in degrees:"), frame, Place{240, 420, 2160, 285});
        NewLabel(QStringLiteral("Impedance in Ohms:"), frame, Place{240, 900, 2160, 285});
    }
    lblPhaseResultA = NewValueLabel(fmResults[0], Place{2520, 390, 1920, 345});
    lblImpedanceResultA = NewValueLabel(fmResults[0], Place{2520, 870, 1920, 345});
    lblPhaseResultB = NewValueLabel(fmResults[1], Place{2520, 390, 1920, 345});
    lblImpedanceResultB = NewValueLabel(fmResults[1], Place{2520, 870, 1920, 345});

    ProgressBar = new QProgressBar(page);
    forms::placeControl(ProgressBar.peek(), 240, 4800, 9600, 300);
    ProgressBar.peek()->setRange(0, 7);
    ProgressBar.peek()->setValue(0);
    ProgressBar.peek()->setTextVisible(false);
}

void fmrMain::CreateResultsPage(QWidget* page)
{
    // Four blocks of two aerials: frequency A of both, then frequency B of both.
    for (int block = 0; block < 4; ++block) {
        // For example, block 2 starts at 2640. Its captions sit at that top, phase cells 300 below
        // it and impedance cells 630 below it.
        const double top = 240 + block * 1200;
        NewLabel(QStringLiteral("Phase:"), page, Place{240, top + 330, 1200, 285});
        NewLabel(QStringLiteral("Impedance:"), page, Place{240, top + 660, 1200, 285});
        for (int k = 0; k <= 1; ++k) {
            // Aerial 5 is block 2 with k = 1. Its frequency A column is 1560 + 2160 = 3720, and
            // its B column is 1560 + 3·2160 = 8040.
            const int aerial = block * 2 + k;
            const double columnA = 1560 + k * 2160;
            const double columnB = 1560 + (k + 2) * 2160;
            auto* captionA = NewLabel(QString(), page, Place{columnA, top, 2040, 285});
            auto* captionB = NewLabel(QString(), page, Place{columnB, top, 2040, 285});
            SetBold(captionA);
            SetBold(captionB);
            lblAFreq.setElement(aerial, captionA);
            lblBFreq.setElement(aerial, captionB);
            lblPhaseA.setElement(aerial, NewValueLabel(page, Place{columnA, top + 300, 2040, 300}));
            lblImpedanceA.setElement(aerial, NewValueLabel(page, Place{columnA, top + 630, 2040, 300}));
            lblPhaseB.setElement(aerial, NewValueLabel(page, Place{columnB, top + 300, 2040, 300}));
            lblImpedanceB.setElement(aerial, NewValueLabel(page, Place{columnB, top + 630, 2040, 300}));
        }
    }
    NewLabel(QStringLiteral("Result:"), page, Place{240, 5130, 960, 285});
    cmbTestResult = new QComboBox(page);
    forms::placeControl(cmbTestResult.peek(), 1200, 5070, 1455, 375);
    // FAIL is index 0, so ClearResults' setCurrentIndex(0) resets the choice to FAIL.
    cmbTestResult.peek()->addItems({QStringLiteral("FAIL"), QStringLiteral("PASS")});
    cmdSave = NewButton(QStringLiteral("S&ave text file"), page, Place{3240, 5040, 2160, 435});
    cmdPrintSetup = NewButton(QStringLiteral("&Setup"), page, Place{5640, 5040, 1695, 435});
    cmdPrint = NewButton(QStringLiteral("&Print"), page, Place{7560, 5040, 1695, 435});
    forms::onClick(cmdSave.peek(), [this] { cmdSave_Click(); });
    forms::onClick(cmdPrintSetup.peek(), [this] { cmdPrintSetup_Click(); });
    forms::onClick(cmdPrint.peek(), [this] { cmdPrint_Click(); });
}

void fmrMain::CreateCommonControls(QWidget* window)
{
    cmdManual = NewButton(QStringLiteral("&Help"), window, Place{120, 6000, 1455, 435});
    cmdBack = NewButton(QStringLiteral("<< &Back"), window, Place{6840, 6000, 1695, 435});
    cmdNext = NewButton(QStringLiteral("&Next >>"), window, Place{8625, 6000, 1695, 435});
    forms::onClick(cmdManual.peek(), [this] { cmdManual_Click(); });
    forms::onClick(cmdBack.peek(), [this] { cmdBack_Click(); });
    forms::onClick(cmdNext.peek(), [this] { cmdNext_Click(); });

    auto* strip = new QFrame(window);
    forms::placeControl(strip, 120, 6600, 10200, 720);
    strip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblVersion = NewLabel(QString(), strip, Place{120, 60, 2400, 285});
    lblR41Serial = NewLabel(QString(), strip, Place{2640, 60, 2520, 285});
    lblR41Version = NewLabel(QString(), strip, Place{5280, 60, 4800, 285});
    lblProgress = NewLabel(QString(), strip, Place{120, 375, 9960, 285});

    // Along the bottom: the instrument and the maker on the left, the web
    // address and the unit with its aerials on the right.
    NewPicture([](QSize size) { return InstrumentPicture::Instrument(QStringLiteral("R41"), size); }, window,
               Place{120, 7440, 1500, 900});
    SetBold(NewLabel(QStringLiteral("Morvane Instruments: R41"), window, Place{1740, 7740, 3600, 315}));
    QLabel* web = NewLabel(QStringLiteral("www.morvane-instruments.example"), window, Place{4980, 7740, 3720, 315});
    web->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NewPicture(AerialToolPicture::Draw, window, Place{8820, 7440, 1500, 900});
}

// ---- start-up and closing ----

void fmrMain::Form_Load()
{
    bfConnected = false;
    intPage = 0;
    ShowPage();
    ClearResults();
    LoadFrequencyLabels();
    // "enquire" is sent only when a device was found and opened.
    if (OpenFirstDeviceFound())
        Send("enquire");
    const r41::SettingsStore settings = AppSettings();
    // Tech name and location come back from the settings saved when the information page was last
    // left.
    txtInfo[InfoTechName]->setText(QString::fromStdString(settings.get("Info", "TechName", "")));
    txtInfo[InfoLocation]->setText(QString::fromStdString(settings.get("Info", "Location", "")));
    lblVersion->setText(QStringLiteral("Software V%1.%2.%3").arg(AppMajor).arg(AppMinor).arg(AppRevision));
}

void fmrMain::Form_QueryUnload(bool& cancel, forms::UnloadMode)
{
    // The question is asked only when bfTestData is set. Any answer other than 1 keeps the window
    // open.
    if (bfTestData && Ask(QStringLiteral("Click OK to quit, click Cancel to continue testing"), 17,
                          QStringLiteral("Loss of test data...")) != 1)
        cancel = true;
}

void fmrMain::Form_Unload(bool&)
{
    // A test left running would go on repeating after the program has gone.
    if (TestRunning())
        Send("x");
    // The device is closed whether or not a test was running.
    Device().Close();
    if (QuitOnUnload)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

std::int16_t fmrMain::Ask(const QString& strText, std::int32_t intButtons, const QString& strTitle)
{
    return forms::the<frmTesmerMessage>().message(this, strText, intButtons, strTitle, true);
}

// ---- pages ----

QString fmrMain::AerialName(std::int16_t index)
{
    // Indexes 0 to 3 give T1 to T4, and 4 to 7 give R1 to R4. For example, 5 gives "R2".
    return index <= 3 ? QStringLiteral("T%1").arg(index + 1) : QStringLiteral("R%1").arg(index - 3);
}

QString fmrMain::FrequencyCaption(std::int16_t index, const QString& strFrequency)
{
    // For example, index 0 with "2000000" gives "T1 2000000Hz".
    return AerialName(index) + ' ' + strFrequency + QStringLiteral("Hz");
}

void fmrMain::ShowPage()
{
    // intPage 0 is the information page, 1 to 8 are the aerial pages for aerials 0 to 7, and 9 is
    // the results page.
    const int area = intPage == 0 ? 0 : (intPage == 9 ? 2 : 1);
    for (int i = 0; i <= 2; ++i)
        Picture1[i]->setVisible(i == area);
    if (intPage == 0) {
        cmdBack->setEnabled(false);
    } else if (intPage == 9) {
        cmdNext->setEnabled(false);
    } else {
        cmdBack->setEnabled(true);
        cmdNext->setEnabled(true);
        // Page p shows aerial p - 1, with that aerial's stored frequencies and recorded results.
        const auto index = static_cast<std::int16_t>(intPage - 1);
        lblAerial->setText(AerialName(index));
        LoadAerialPage(index);
    }
}

void fmrMain::cmdNext_Click()
{
    // Next on the results page goes back to the information page with the results cleared.
    if (intPage == 9) {
        intPage = 0;
        ClearResults();
        ShowPage();
        return;
    }
    if (intPage == 0) {
        // Leaving the information page needs CheckInformation's consent. The tech name and
        // location are then saved for the next start.
        if (!CheckInformation())
            return;
        AppSettings().setAll({{"Info", "TechName", txtInfo[InfoTechName]->text().toStdString()},
                              {"Info", "Location", txtInfo[InfoLocation]->text().toStdString()}});
    }
    ++intPage;
    ShowPage();
}

void fmrMain::cmdBack_Click()
{
    // Back does nothing on the information page.
    if (intPage < 1)
        return;
    --intPage;
    ShowPage();
}

bool fmrMain::CheckInformation()
{
    // Comments is not checked. The first empty field brings the question, and the result is true
    // only for an answer of 1.
    for (int i = 0; i < InfoComments; ++i) {
        if (txtInfo[i]->text().isEmpty())
            return Ask(QStringLiteral("Not all if the information fields are complete.\rClick OK to continue with "
                                      "incomplete information..."),
                       65, QStringLiteral("Incomplete information...")) == 1;
    }
    return true;
}

void fmrMain::ClearResults()
{
    cmbTestResult->setCurrentIndex(0);
    for (int i = 0; i < 8; ++i) {
        lblImpedanceA[i]->clear();
        lblPhaseA[i]->clear();
        lblImpedanceB[i]->clear();
        lblPhaseB[i]->clear();
    }
    // Tech name and location are kept for the next unit. Clearing bfTestData stops closing from
    // warning about lost data.
    for (int i : {0, 1, 2, 3, 5, 7})
        txtInfo[i]->clear();
    bfTestData = false;
}

void fmrMain::LoadFrequencyLabels()
{
    for (std::int16_t i = 0; i < 8; ++i) {
        lblAFreq[i]->setText(FrequencyCaption(i, StoredFrequencyA(i)));
        lblBFreq[i]->setText(FrequencyCaption(i, StoredFrequencyB(i)));
    }
}

void fmrMain::LoadAerialPage(std::int16_t index)
{
    txtFrequencyA->setText(StoredFrequencyA(index));
    txtFrequencyB->setText(StoredFrequencyB(index));
    // The results-page cells hold each aerial's results, so they are copied in here.
    lblPhaseResultA->setText(lblPhaseA[index]->text());
    lblImpedanceResultA->setText(lblImpedanceA[index]->text());
    lblPhaseResultB->setText(lblPhaseB[index]->text());
    lblImpedanceResultB->setText(lblImpedanceB[index]->text());
}

void fmrMain::cmdSaveTestParameters_Click()
{
    // The button lives on an aerial page, where intPage - 1 is the aerial shown. The captions are
    // reloaded after saving, so the comparison below still sees the old values.
    SaveAerialFrequencies(static_cast<std::int16_t>(intPage - 1));
    LoadFrequencyLabels();
}

void fmrMain::SaveAerialFrequencies(std::int16_t index)
{
    const std::string name = AerialName(index).toStdString();
    AppSettings().setAll({{"FreqA", name, txtFrequencyA->text().toStdString()},
                          {"FreqB", name, txtFrequencyB->text().toStdString()}});
    // A frequency that changed makes its results no longer valid; the
    // captions still show the frequencies stored before.
    if (lblAFreq[index]->text() != FrequencyCaption(index, StoredFrequencyA(index)))
        for (QLabel* result : {lblImpedanceResultA.get(), lblPhaseResultA.get(), lblImpedanceA[index], lblPhaseA[index]})
            result->clear();
    if (lblBFreq[index]->text() != FrequencyCaption(index, StoredFrequencyB(index)))
        for (QLabel* result : {lblImpedanceResultB.get(), lblPhaseResultB.get(), lblImpedanceB[index], lblPhaseB[index]})
            result->clear();
}

// ---- Start and Stop ----

bool fmrMain::TestRunning()
{
    // The running state is read from the Start button's caption, which LockTestParameters sets.
    return cmdStart->text() == QLatin1String("&Stop");
}

void fmrMain::LockTestParameters(bool locked)
{
    // While locked, the frequencies cannot be edited or saved and the page cannot change.
    for (QWidget* control : {static_cast<QWidget*>(cmdSaveTestParameters.get()),
                             static_cast<QWidget*>(frmTestParameters.get()), static_cast<QWidget*>(lblFreqLabel[0]),
                             static_cast<QWidget*>(lblFreqLabel[1]), static_cast<QWidget*>(txtFrequencyA.get()),
                             static_cast<QWidget*>(txtFrequencyB.get()), static_cast<QWidget*>(cmdNext.get()),
                             static_cast<QWidget*>(cmdBack.get())})
        control->setEnabled(!locked);
    cmdStart->setText(locked ? QStringLiteral("&Stop") : QStringLiteral("&Start"));
}

void fmrMain::cmdStart_Click()
{
    if (!TestRunning()) {
        // The controls lock only if the aerial's test actually started.
        if (StartAerialTest(static_cast<std::int16_t>(intPage - 1)))
            LockTestParameters(true);
        return;
    }
    LockTestParameters(false);
    // -1 marks no aerial under test before "x" is sent.
    iTestAerial_ = -1;
    Send("x");
}

// ---- key filters ----

void fmrMain::txtFrequencyA_KeyPress(int& KeyAscii)
{
    // Only digits and backspace (8) pass. Setting KeyAscii to 0 drops the key.
    if (!(KeyAscii >= '0' && KeyAscii <= '9') && KeyAscii != 8)
        KeyAscii = 0;
}

void fmrMain::txtFrequencyB_KeyPress(int& KeyAscii)
{
    txtFrequencyA_KeyPress(KeyAscii);
}

void fmrMain::txtInfo_KeyPress(int Index, int& KeyAscii)
{
    // The Sub S/N becomes part of the report file's name.
    if (Index == 0)
        GeneralFunctions::FileNameKeyFilter(KeyAscii);
}

void fmrMain::txtInfo_Change(int Index)
{
    // Keys and changes both go through filters, so text that arrives without a key press is
    // filtered too.
    if (Index == 0)
        GeneralFunctions::FileNameTextFilter(*txtInfo[0]);
}

// ---- help ----

void fmrMain::cmdManual_Click()
{
    // The settings can give the manual's path. Otherwise the PDF beside the application is used.
    const std::string path = AppSettings().get("Paths", "Manual", (forms::App::path() + "/UserManualOstrand.pdf").toStdString());
    forms::shellOpenDocument(QString::fromStdString(path));
}
