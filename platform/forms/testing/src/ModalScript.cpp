/*
 * Routes each modal of the forms library through an interceptor. The default interceptor fails the
 * test, hides any shown form and cancels. While a ModalScript lives, its take method pops the next
 * step, checks the modal's kind, then returns the scripted answer or runs the callback. A static
 * initializer installs the default before main, and the script's destructor reinstalls it.
 * ServiceRecorder swaps the sound and shell seams for recorders in the same way.
 */
#include "forms/testing/ModalScript.h"

#include "forms/Form.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace forms::testing {
namespace {

std::string describe(const ModalRequest& request)
{
    return std::string(modalKindName(request.kind)) + " titled \"" + request.title.toStdString() + "\" with text \"" +
           request.text.toStdString() + "\"";
}

// Only a form is hidden, so its modal loop can end; a request without a form is left as it is.
void closeUnanswered(const ModalRequest& request)
{
    if (request.form && request.form->isVisible())
        request.form->hide();
}

std::optional<ModalAnswer> strictInterceptor(const ModalRequest& request)
{
    ADD_FAILURE() << "A " << describe(request) << " was shown with nothing scripted";
    closeUnanswered(request);
    return ModalAnswer::cancel();
}

// Test binaries that link this library fail on an unscripted modal from the
// start, instead of waiting for a user who is not there.
const bool strictInstalled = (installStrictModals(), true);

}  // namespace

void installStrictModals()
{
    setModalInterceptor(&strictInterceptor);
}

ModalScript::ModalScript()
{
    // The lambda captures this, so the script must outlive every modal it answers. A later script
    // replaces this interceptor rather than stacking on it.
    setModalInterceptor([this](const ModalRequest& request) { return take(request); });
}

ModalScript::~ModalScript()
{
    // Reinstalled first, so a modal after this point never reaches take on a destroyed script.
    installStrictModals();
    for (const Step& step : steps_) {
        (void)step;
        ADD_FAILURE() << "A scripted modal step was never used";
    }
}

ModalScript& ModalScript::answer(const ModalAnswer& answer, std::optional<ModalKind> expected)
{
    steps_.push_back({answer, expected, {}});
    return *this;
}

ModalScript& ModalScript::operate(std::function<void(const ModalRequest&)> callback, ModalKind expected)
{
    steps_.push_back({std::nullopt, expected, std::move(callback)});
    return *this;
}

std::optional<ModalAnswer> ModalScript::take(const ModalRequest& request)
{
    // Recorded before any check, so seen() also lists modals that failed or found no step.
    seen_.push_back(request);
    if (steps_.empty())
        return strictInterceptor(request);
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.expected && *step.expected != request.kind) {
        ADD_FAILURE() << "Expected a " << modalKindName(*step.expected) << " but got a " << describe(request);
        closeUnanswered(request);
        return ModalAnswer::cancel();
    }
    // A non-form modal whose step has a callback gets nullopt, because the callback closes the
    // dialog itself.
    if (request.kind != ModalKind::Form) {
        if (!step.callback)
            return step.answer ? step.answer : ModalAnswer::cancel();
        if (!request.dialog) {
            ADD_FAILURE() << "The " << describe(request) << " has no window to operate";
            return ModalAnswer::cancel();
        }
        step.callback(request);
        return std::nullopt;
    }

    if (step.callback)
        step.callback(request);
    else if (step.answer && !request.form->applyScriptedAnswer(*step.answer))
        ADD_FAILURE() << "The " << describe(request) << " cannot take a scripted answer";
    // Checked after both paths, because a form left shown would keep its modal loop waiting for a
    // user.
    if (request.form->isVisible()) {
        ADD_FAILURE() << "The " << describe(request) << " was still shown after its scripted step";
        closeUnanswered(request);
    }
    return std::nullopt;
}

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ServiceRecorder::ServiceRecorder()
{
    setSoundSeam([this](const QString& alias) { sounds.push_back(alias); });
    setShellSeam([this](const ShellRequest& request) {
        shell.push_back(request);
        return shellResult;
    });
}

ServiceRecorder::~ServiceRecorder()
{
    setSoundSeam({});
    setShellSeam({});
}

}  // namespace forms::testing
