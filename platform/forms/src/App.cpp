/*
 * Holds the program-wide state behind App, the running title and the main form, in function-local
 * statics that are created on first use. DoEvents and WaitUntil let pending events run from inside
 * a handler. The form-list helpers read FormRegistry and either unload the loaded forms through
 * their handlers or destroy their windows directly. endProgram destroys every loaded window and
 * only then asks the event loop to exit with the code.
 */
#include "forms/App.h"

#include "FormRegistry.h"
#include "forms/Form.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

namespace forms {
namespace {

QString& runningTitle()
{
    static QString title;
    return title;
}

Form*& theMainForm()
{
    static Form* form = nullptr;
    return form;
}

}  // namespace

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Returns at once when done already holds. Otherwise it runs a nested loop that quits at the first
// check where done holds, then returns done's value once more, which may be false if the loop was
// ended some other way.
bool WaitUntil(const std::function<bool()>& done)
{
    if (done())
        return true;
    // The condition is looked at whenever the loop is about to sleep, that is
    // after every batch of events it has handled.
    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     [&loop, &done] {
                         if (done())
                             loop.quit();
                     });
    loop.exec();
    return done();
}

QString App::title()
{
    // An empty running title falls back to the application name, but only once an application
    // object exists.
    if (runningTitle().isEmpty() && QCoreApplication::instance())
        return QCoreApplication::applicationName();
    return runningTitle();
}

void App::setTitle(const QString& title)
{
    runningTitle() = title;
}

QString App::exeName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString App::path()
{
    return QCoreApplication::applicationDirPath();
}

Form* App::mainForm()
{
    return theMainForm();
}

void App::setMainForm(Form* form)
{
    theMainForm() = form;
}

const std::vector<Form*>& allForms()
{
    return FormRegistry::all();
}

std::vector<Form*> loadedForms()
{
    std::vector<Form*> loaded;
    for (Form* form : FormRegistry::all())
        if (form->isLoaded())
            loaded.push_back(form);
    return loaded;
}

bool unloadAllForms()
{
    bool all = true;
    const std::vector<Form*> loaded = loadedForms();
    // Works from a snapshot in reverse order of registration. The isLoaded check skips forms that
    // an earlier form's handlers already unloaded. A refusal does not stop the others; it only
    // makes the result false.
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        if ((*it)->isLoaded() && !(*it)->unload(UnloadMode::AppWindows))
            all = false;
    return all;
}

void destroyAllForms()
{
    // Unlike unloadAllForms, this asks no handler and cannot be refused.
    for (Form* form : loadedForms())
        form->destroyWindow();
}

void endProgram(int exitCode)
{
    destroyAllForms();
    QCoreApplication::exit(exitCode);
}

}  // namespace forms
