// Instrument text of any kind, in reads of any size, through the wizard's
// record handling: the shared reader, the acceptance rule, the dispatch and
// the handlers, with the window on any page and a test running or not.
//
// Input: byte 0 chooses the page (its value modulo 10) and, in its high bit,
// whether the page's aerial test runs; byte 1 is the size of each read (0
// counts as 1); the rest is the text.
//
// Besides the sanitizers' findings, a result cell outside the running test's
// aerial, or a result that is not a number with two decimals, stops the run.
#include "DeviceRecordText.h"
#include "FakeInstrumentLink.h"
#include "fmrMain.h"

#include "forms/App.h"
#include "forms/ModalHook.h"
#include "forms/Services.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Made once and kept to the end: widgets must not outlive the application
// into the process's exit handlers.
QApplication* gApplication = nullptr;
fmrMain* gWindow = nullptr;
FakeInstrumentLink* gInstrument = nullptr;

// Every question is answered with its first button (OK, Yes).
std::optional<forms::ModalAnswer> AnswerFirstButton(const forms::ModalRequest& request)
{
    if (request.form)
        request.form->applyScriptedAnswer(forms::ModalAnswer::withButton(1));
    return forms::ModalAnswer::withButton(1);
}

bool IsResultText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+\\.[0-9][0-9]$"));
    return text.isEmpty() || number.match(text).hasMatch();
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/ostrand-fuzz-XXXXXX";
    if (::mkdtemp(folder))
        ::setenv("R41_CONFIG_HOME", folder, 1);
    gApplication = new QApplication(*argc, *argv);
    forms::setModalInterceptor(&AnswerFirstButton);
    forms::setSoundSeam([](const QString&) {});
    auto link = std::make_unique<FakeInstrumentLink>();
    link->openableInstances = {0};
    gInstrument = link.get();
    gWindow = new fmrMain;
    gWindow->SetDevice(std::move(link));
    forms::App::setMainForm(gWindow);
    gWindow->load();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    fmrMain& window = *gWindow;
    if (window.TestRunning())
        window.cmdStart_Click();
    window.ClearResults();
    window.intPage = static_cast<std::int16_t>(data[0] % 10);
    window.ShowPage();
    const bool running = (data[0] & 0x80) != 0 && window.intPage >= 1 && window.intPage <= 8;
    if (running)
        window.cmdStart_Click();
    gInstrument->writes.clear();
    window.Device_Connect();   // a new link: nothing left of the last input

    const std::size_t chunk = data[1] == 0 ? 1 : data[1];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (std::size_t at = 0; at < text.size(); at += chunk)
        gInstrument->Receive(text.substr(at, chunk));

    for (int aerial = 0; aerial < 8; ++aerial) {
        const bool mayHoldResults = running && aerial == window.intPage - 1;
        for (QLabel* cell : {window.lblPhaseA[aerial], window.lblImpedanceA[aerial], window.lblPhaseB[aerial],
                             window.lblImpedanceB[aerial]}) {
            Check(mayHoldResults || cell->text().isEmpty());
            Check(IsResultText(cell->text()));
        }
    }
    Check(window.ProgressBar->value() >= 0 && window.ProgressBar->value() <= 7);
    Check(window.PendingText().size() <= static_cast<std::size_t>(DeviceRecordReader::ReceiveBufferLength) + chunk);
    return 0;
}
