#pragma once

#include "forms/ModalHook.h"
#include "forms/Services.h"
#include "forms/testing/QtPrinters.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace forms::testing {

// Scripts the modal interactions of one test. Each modal that comes takes the
// next step: an answer (button result, text, file names, colour, cancel) or a
// callback that operates the modal form while its modal loop runs (or, for a
// dialog that comes with its window, operates the window and closes it with
// accept() or reject()). A modal form still shown after its step, a modal with no step left, or a step left over
// at the end fails the test with the modal's title and text. Outside a script
// every modal fails the test the same way (the test binaries that link this
// library install that default before main).
class ModalScript {
public:
    ModalScript();
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& answer(const ModalAnswer& answer, std::optional<ModalKind> expected = std::nullopt);
    ModalScript& button(int result) { return answer(ModalAnswer::withButton(result)); }
    ModalScript& text(const QString& text) { return answer(ModalAnswer::withText(text)); }
    ModalScript& files(const QStringList& files) { return answer(ModalAnswer::withFiles(files)); }
    ModalScript& colour(std::uint32_t colour) { return answer(ModalAnswer::withColour(colour)); }
    ModalScript& cancel() { return answer(ModalAnswer::cancel()); }
    ModalScript& operate(std::function<void(const ModalRequest&)> callback,
                         ModalKind expected = ModalKind::Form);

    const std::vector<ModalRequest>& seen() const { return seen_; }
    size_t pending() const { return steps_.size(); }

private:
    struct Step {
        std::optional<ModalAnswer> answer;
        std::optional<ModalKind> expected;
        std::function<void(const ModalRequest&)> callback;
    };
    std::optional<ModalAnswer> take(const ModalRequest& request);

    std::deque<Step> steps_;
    std::vector<ModalRequest> seen_;
};

// Installs the default that fails the test on any modal (done before main).
void installStrictModals();

// Destroys the widgets whose destruction was deferred (unloaded forms).
void flushDeferredDeletes();

// Records system sounds and shell requests instead of playing or running them.
class ServiceRecorder {
public:
    ServiceRecorder();
    ~ServiceRecorder();
    std::vector<QString> sounds;
    std::vector<ShellRequest> shell;
    bool shellResult = true;
};

}  // namespace forms::testing
