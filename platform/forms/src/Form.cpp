/*
 * Gives each form a window that is created on load and released on unload, around the program's
 * handlers. load builds the window, applies the design, attaches it to an MDI frame when there is
 * one, sizes it and creates the controls before Form_Load runs. unload asks Form_QueryUnload, then
 * the child forms, then Form_Unload, before destroyWindow hides the window, forgets the control
 * slots and deletes the widgets later. Getters such as window(), caption() and the twips placement
 * load the form when needed; placement acts on the MDI frame widget when there is one. showModal
 * runs a nested loop that hiding the window ends.
 */
#include "forms/Form.h"

#include "DirectChild.h"
#include "FormRegistry.h"
#include "FormWindowFilter.h"
#include "KeyRouter.h"
#include "PopupWindow.h"
#include "forms/Appearance.h"
#include "forms/MdiFrame.h"
#include "forms/Placement.h"
#include "forms/Screen.h"
#include "forms/Twips.h"

#include <QApplication>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QPalette>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

namespace forms {
namespace {

// The window property that holds this Form's pointer; formOf reads it and detachWindow clears it.
constexpr const char* FormProperty = "r41.form";

bool isFixedBorder(BorderStyle style)
{
    return style != BorderStyle::Sizable && style != BorderStyle::SizableToolWindow;
}

// A window kept out of the taskbar is a dialog, and tool-window styles become Qt::Tool. None gives
// a frameless window only. Min and max buttons need the control box and a sizable or FixedSingle
// border; other fixed styles drop them.
Qt::WindowFlags flagsFor(BorderStyle style, bool controlBox, bool minButton, bool maxButton, bool showInTaskbar)
{
    Qt::WindowFlags flags = showInTaskbar ? Qt::Window : Qt::Dialog;
    if (style == BorderStyle::FixedToolWindow || style == BorderStyle::SizableToolWindow)
        flags = Qt::Tool;
    if (style == BorderStyle::None)
        return flags | Qt::FramelessWindowHint;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (controlBox) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        const bool sizable = !isFixedBorder(style) || style == BorderStyle::FixedSingle;
        if (minButton && sizable)
            flags |= Qt::WindowMinimizeButtonHint;
        if (maxButton && sizable)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

}  // namespace

Form::Form(QString name) : name_(std::move(name))
{
    FormRegistry::add(this);
}

Form::~Form()
{
    // The control slots of the derived form are gone already.
    FormRegistry::remove(this);
    // Default instances outlive the application object; their widgets are
    // not to be touched any more then.
    if (!QCoreApplication::instance())
        return;
    // An MDI frame still holding this form lets go of it before the widgets are deleted.
    if (mdiFrame_)
        mdiFrame_->detachChild(this);
    delete detachWindow();
}

void Form::load()
{
    // A call made from within a load in progress returns without creating a second window.
    if (loaded_ || loading_)
        return;
    KeyRouter::ensureInstalled();
    useFormAppearance();
    loading_ = true;
    placedSinceLoad_ = false;
    QWidget* window = createWindow();
    window_ = window;
    window->setProperty(FormProperty, QVariant::fromValue(static_cast<void*>(this)));
    window->setObjectName(name_);
    applyDesign(window);
    if (mdiFrame_)
        frameWidget_ = mdiFrame_->attachChild(this, window);
    else
        window->winId();   // the window exists from Load on: its frame size is known before it shows
    // The design size is applied only when both dimensions are positive.
    if (designWidth_ > 0 && designHeight_ > 0)
        resizeOuter(window, designWidth_, designHeight_);
    new FormWindowFilter(this, window);
    createControls(window);
    loaded_ = true;
    loading_ = false;
    // loaded_ is already set, so handlers that call window() or the placement getters do not load
    // the form again.
    Form_Load();
}

void Form::ensureLoaded()
{
    // The events Form_Load lets in may unload the form again (its window
    // closed, another command unloading it): the caller still gets a loaded
    // form. One unloaded after a second load too unloads itself as it loads.
    for (int loads = 0; !loaded_ && !loading_; ++loads) {
        // Two loads that both end unloaded throw on the third try. The loop also returns while a
        // load is in progress, with the form not yet loaded.
        if (loads == 2)
            throw std::logic_error("the form " + name_.toStdString() + " unloads itself whenever it loads");
        load();
    }
}

bool Form::unload(UnloadMode mode)
{
    // Unloading a form that is not loaded succeeds. A form that is loading, or one already
    // unloading (a nested call from its handlers), refuses.
    if (!loaded_)
        return true;
    if (unloading_ || loading_)
        return false;
    unloading_ = true;
    bool cancel = false;
    Form_QueryUnload(cancel, mode);
    // Child forms are asked only if Form_QueryUnload did not cancel. A child's refusal cancels the
    // unload without running Form_Unload.
    if (!cancel && !unloadChildren())
        cancel = true;
    if (!cancel)
        Form_Unload(cancel);
    unloading_ = false;
    if (cancel)
        return false;
    destroyWindow();
    return true;
}

void Form::destroyWindow()
{
    if (!loaded_)
        return;
    // Hiding first ends any modal loop of this form; loaded_ is cleared before the slots are told
    // to forget their controls.
    hide();
    loaded_ = false;
    forgetControls();
    releaseWindow();
}

QWidget* Form::detachWindow()
{
    // When a frame widget exists it contains the window, so deleting it deletes both.
    QWidget* doomed = frameWidget_ ? frameWidget_.data() : window_.data();
    if (window_) {
        window_->setProperty(FormProperty, QVariant());
        // Removing the filter stops the window's events from reaching this form.
        delete directChild<FormWindowFilter>(window_);
    }
    window_ = nullptr;
    frameWidget_ = nullptr;
    owner_ = nullptr;
    return doomed;
}

void Form::releaseWindow()
{
    if (mdiFrame_)
        mdiFrame_->detachChild(this);
    // Deferred: the unload may run inside a handler of one of these widgets.
    if (QWidget* doomed = detachWindow())
        doomed->deleteLater();
}

void Form::forgetControls()
{
    for (ControlSlot* slot : controls_)
        slot->forget();
}

void Form::applyDesign(QWidget* window)
{
    // A form inside an MDI frame gets no window flags here.
    if (!mdiFrame_)
        window->setWindowFlags(flagsFor(borderStyle_, controlBox_, minButton_, maxButton_, showInTaskbar_));
    window->setAcceptDrops(acceptFiles_);
    if (backColor_.isValid()) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, backColor_);
        window->setPalette(palette);
        // Without autofill the palette's window colour would not be painted.
        window->setAutoFillBackground(true);
    }
}

void Form::setDesignSize(double widthTwips, double heightTwips)
{
    designWidth_ = widthTwips;
    designHeight_ = heightTwips;
}

QWidget* Form::createWindow()
{
    return new QWidget;
}

QWidget* Form::window()
{
    ensureLoaded();
    return window_;
}

void Form::show(Form* owner)
{
    load();
    // Form_Load may have unloaded the form again, leaving no window to show.
    if (!window_)
        return;
    showWindow(owner);
}

void Form::showWindow(Form* owner)
{
    // Without a new owner the earlier one is kept; a form is never its own owner.
    if (owner && owner != this)
        owner_ = owner;
    // Centring happens only on the first show after a load, so later shows keep wherever the form
    // was moved.
    if (centreOnOwner_ && !placedSinceLoad_)
        centreOver(owner_);
    placedSinceLoad_ = true;
    if (frameWidget_) {
        window_->show();
        frameWidget_->show();
        if (mdiFrame_)
            mdiFrame_->activate(this);
        return;
    }
    QWidget* ownerWindow = nullptr;
    if (owner_ && owner_->window_) {
        window_->winId();
        ownerWindow = owner_->frameWidget_ ? owner_->frameWidget_->window() : owner_->window_->window();
        ownerWindow->winId();
        // The owner's top-level window is reached through its frame widget when it is an MDI
        // child.
        window_->windowHandle()->setTransientParent(ownerWindow->windowHandle());
    }
    placeFrame(window_, openingPlace(window_->frameGeometry(), ownerWindow, !isFixedBorder(borderStyle_)));
    window_->show();
    if (QGuiApplication::platformName() != "offscreen")   // nothing to raise there
        window_->raise();
    window_->activateWindow();
}

void Form::showModal(Form* owner)
{
    load();
    if (!window_ || modalLoop_)
        return;
    // Qt applies a modality change only when the window is shown again, so a visible window is
    // hidden first.
    if (window_->isVisible())
        window_->hide();
    window_->setWindowModality(Qt::ApplicationModal);
    showWindow(owner);

    refuseUnattendedModal({ModalKind::Form, window_->windowTitle(), modalText(), this, 0});
    QEventLoop loop;
    modalLoop_ = &loop;
    if (modalIntercepted())
        QTimer::singleShot(0, &loop, [this] { runInterceptorForModal(); });
    // If showing already ended the form (hidden or unloaded), the loop is not entered, since
    // nothing would quit it.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    // The window may be gone if the form was unloaded while the loop ran.
    if (window_)
        window_->setWindowModality(Qt::NonModal);
}

void Form::runInterceptorForModal()
{
    // By the time the timer fires, the loop may have ended or the form may have been hidden.
    if (!modalLoop_ || !isVisible())
        return;
    ModalRequest request;
    request.kind = ModalKind::Form;
    request.title = window_->windowTitle();
    request.text = modalText();
    request.form = this;
    modalInterceptor()(request);
}

void Form::hide()
{
    if (frameWidget_)
        frameWidget_->hide();
    if (window_)
        window_->hide();
    // Ending the loop here is what lets showModal return.
    endModalLoop();
}

void Form::endModalLoop()
{
    if (modalLoop_)
        modalLoop_->quit();
}

bool Form::isVisible() const
{
    if (!window_)
        return false;
    if (frameWidget_)
        return frameWidget_->isVisible();
    return window_->isVisible();
}

void Form::closeRequested()
{
    unload(UnloadMode::ControlMenu);
}

void Form::windowActivated()
{
    Form_Activate();
}

void Form::windowResized()
{
    Form_Resize();
}

void Form::windowHidden()
{
    endModalLoop();
}

// ---- caption and placement -------------------------------------------------

QString Form::caption()
{
    return window()->windowTitle();
}

void Form::setCaption(const QString& text)
{
    window()->setWindowTitle(text);
    // The frame widget's title is the one shown for an MDI child.
    if (frameWidget_)
        frameWidget_->setWindowTitle(text);
}

QWidget* Form::placementWidget()
{
    ensureLoaded();
    return frameWidget_ ? frameWidget_.data() : window_.data();
}

// Each getter loads the form and reports the outer frame, not the client area, in twips.
double Form::left() { return pixelsToTwips(placementWidget()->frameGeometry().x()); }
double Form::top() { return pixelsToTwips(placementWidget()->frameGeometry().y()); }
double Form::width() { return pixelsToTwips(placementWidget()->frameGeometry().width()); }
double Form::height() { return pixelsToTwips(placementWidget()->frameGeometry().height()); }

// The other coordinate is read before the move, keeping it in place.
void Form::setLeft(double twips) { move(twips, top()); }
void Form::setTop(double twips) { move(left(), twips); }

void Form::setWidth(double twips) { move(left(), top(), twips, height()); }
void Form::setHeight(double twips) { move(left(), top(), width(), twips); }

void Form::move(double leftTwips, double topTwips)
{
    placementWidget()->move(twipsToPixels(leftTwips), twipsToPixels(topTwips));
}

void Form::move(double leftTwips, double topTwips, double widthTwips, double heightTwips)
{
    QWidget* widget = placementWidget();
    widget->move(twipsToPixels(leftTwips), twipsToPixels(topTwips));
    resizeOuter(widget, widthTwips, heightTwips);
}

// Sizes a window so that its outer frame has the size given in twips.
void Form::resizeOuter(QWidget* widget, double widthTwips, double heightTwips)
{
    // The space the frame adds around the client area. Example: 3000 twips is 200 px; with 8 px of
    // frame the client gets 192, and never less than 0.
    const QSize frameExtra = widget->frameGeometry().size() - widget->geometry().size();
    const QSize size(std::max(0, twipsToPixels(widthTwips) - frameExtra.width()),
                     std::max(0, twipsToPixels(heightTwips) - frameExtra.height()));
    // Top-level forms with a fixed border get a fixed size so the user cannot resize them.
    if (!frameWidget_ && isFixedBorder(borderStyle_))
        widget->setFixedSize(size);
    else
        widget->resize(size);
}

void Form::centreOver(Form* other)
{
    if (other && other != this && other->isLoaded()) {
        // Example: the other form has left 1500 and width 6000, and this one has width 3000, so
        // the new left is 1500 + 1500 = 3000.
        move(other->left() + (other->width() - width()) / 2, other->top() + (other->height() - height()) / 2);
        return;
    }
    // With no loaded owner to centre on, the form is centred on the screen's available area.
    const QRect area = Screen::availablePixels();
    move(pixelsToTwips(area.x()) + (pixelsToTwips(area.width()) - width()) / 2,
         pixelsToTwips(area.y()) + (pixelsToTwips(area.height()) - height()) / 2);
}

// Unlike width(), this measures the inner window, without its frame.
double Form::scaleWidth() { return pixelsToTwips(window()->width()); }
double Form::scaleHeight() { return pixelsToTwips(window()->height()); }

int Form::windowState()
{
    const Qt::WindowStates state = placementWidget()->windowState();
    if (state & Qt::WindowMinimized)
        return StateMinimized;
    // A full-screen window is reported as maximized.
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return StateMaximized;
    return StateNormal;
}

void Form::setWindowState(int state)
{
    // Any value other than minimized or maximized gives the normal state.
    Qt::WindowStates qtState = Qt::WindowNoState;
    if (state == StateMinimized)
        qtState = Qt::WindowMinimized;
    else if (state == StateMaximized)
        qtState = Qt::WindowMaximized;
    placementWidget()->setWindowState(qtState);
}

// ---- default handlers ------------------------------------------------------

void Form::Form_Load() {}
void Form::Form_QueryUnload(bool&, UnloadMode) {}
void Form::Form_Unload(bool&) {}
void Form::Form_Activate() {}
void Form::Form_Resize() {}
void Form::Form_KeyDown(int&, int) {}
void Form::Form_KeyPress(int&) {}
void Form::Form_KeyUp(int&, int) {}
void Form::OLEDragDrop(const QStringList&) {}
bool Form::unloadChildren() { return true; }
QString Form::modalText() const { return {}; }
bool Form::applyScriptedAnswer(const ModalAnswer&) { return false; }

Form* formOf(const QWidget* widget)
{
    // Stops at the first window that is not one of the form's own pop-ups.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(FormProperty);
        if (value.isValid())
            return static_cast<Form*>(value.value<void*>());
        // A form's menus and pop-ups (lists, completions) are windows of its
        // own; any other window met on the way (a dialog Qt parents to the
        // active window) is not part of the form below it.
        if (w->isWindow() && !isPopupWindow(w))
            return nullptr;
    }
    return nullptr;
}

ControlSlot::ControlSlot(Form* form) : form_(form)
{
    // Registering the slot lets forgetControls reach it when the form unloads.
    form->controls_.push_back(this);
}

}  // namespace forms
