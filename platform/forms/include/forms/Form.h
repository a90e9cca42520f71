#pragma once

#include "forms/ModalHook.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QEventLoop;

namespace forms {

class MdiFrame;

// Why a form is being unloaded (passed to Form_QueryUnload).
enum class UnloadMode { ControlMenu = 0, Code = 1, AppWindows = 2, TaskManager = 3, MdiForm = 4, FormOwner = 5 };

// The window frame a form is given when it loads.
enum class BorderStyle { None = 0, FixedSingle = 1, Sizable = 2, FixedDialog = 3, FixedToolWindow = 4, SizableToolWindow = 5 };

// Window states as the forms store them.
enum WindowStateValue { StateNormal = 0, StateMinimized = 1, StateMaximized = 2 };

class ControlSlot;

// A form: one long-lived object for the whole run, whose window and controls
// exist only while it is loaded.
//
//   load()    creates the window, runs createControls() and Form_Load().
//   unload()  runs Form_QueryUnload and Form_Unload (either may cancel), hides
//             the window, forgets the controls and destroys the widgets later,
//             when control has gone back to the event loop that asked for it, so
//             a form may unload itself inside its own handler or while its modal
//             loop is on the stack. The form's own fields are kept.
//   Touching a control (Ctl<T>) or calling window() on an unloaded form loads it
//   hidden; public members that need the controls call ensureLoaded(). What
//   they get is always a control of the loaded form, never a forgotten one:
//   when an event let in by Form_Load (DoEvents, a modal loop) unloads the
//   form again, the form is loaded once more.
//   show() and showModal() load the form when needed and show nothing when it
//   was unloaded again that way.
//   showModal() runs a nested event loop that ends when the form hides or
//   unloads; events keep being delivered inside it.
class Form {
public:
    explicit Form(QString name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const QString& name() const { return name_; }

    void load();
    // Loads the form when it is not loaded, again when its Form_Load let in
    // an event that unloaded it; throws std::logic_error for a form that
    // unloads itself each time it loads.
    void ensureLoaded();
    bool unload(UnloadMode mode = UnloadMode::Code);   // false when cancelled
    // Ends the form without asking and without its handlers, as the end of
    // the program does; the widgets are destroyed later.
    void destroyWindow();
    bool isLoaded() const { return loaded_; }

    void show(Form* owner = nullptr);
    void showModal(Form* owner = nullptr);
    void hide();
    bool isVisible() const;
    bool isShownModal() const { return modalLoop_ != nullptr; }
    Form* owner() const { return owner_; }

    QWidget* window();                      // loads the form when needed
    QWidget* windowIfLoaded() const { return window_; }

    // Design properties: applied when the window is created.
    void setBorderStyle(BorderStyle style) { borderStyle_ = style; }
    BorderStyle borderStyle() const { return borderStyle_; }
    void setControlBox(bool on) { controlBox_ = on; }
    void setMinButton(bool on) { minButton_ = on; }
    void setMaxButton(bool on) { maxButton_ = on; }
    void setShowInTaskbar(bool on) { showInTaskbar_ = on; }
    void setDesignSize(double widthTwips, double heightTwips);
    void setMdiChild(MdiFrame* frame) { mdiFrame_ = frame; }
    // The first showing after each load centres the form over its owner (or
    // the screen when it has none).
    void setCentreOnOwner(bool on) { centreOnOwner_ = on; }
    MdiFrame* mdiFrame() const { return mdiFrame_; }

    bool KeyPreview = false;

    // Files dropped on the window reach OLEDragDrop (design property).
    void setAcceptFiles(bool on) { acceptFiles_ = on; }
    bool acceptFiles() const { return acceptFiles_; }

    // The colour of the window's own area, behind its controls (design
    // property); invalid: the style's window colour.
    void setBackColor(const QColor& colour) { backColor_ = colour; }
    QColor backColor() const { return backColor_; }

    // Caption and placement in twips (outer frame).
    QString caption();
    void setCaption(const QString& text);
    double left();
    double top();
    double width();
    double height();
    void setLeft(double twips);
    void setTop(double twips);
    void setWidth(double twips);
    void setHeight(double twips);
    void move(double leftTwips, double topTwips);
    void move(double leftTwips, double topTwips, double widthTwips, double heightTwips);
    // Centres the form over another's outer rectangle, or over the screen.
    void centreOver(Form* other);
    double scaleWidth();     // inner size in twips
    double scaleHeight();
    int windowState();
    void setWindowState(int state);

    // Key events of the form (with KeyPreview, before the focused control).
    // Setting keyCode or keyAscii to 0 drops the key; another value replaces it.
    virtual void Form_KeyDown(int& keyCode, int shift);
    virtual void Form_KeyPress(int& keyAscii);
    virtual void Form_KeyUp(int& keyCode, int shift);

    // The local files dropped on the window, in the order of the drop.
    virtual void OLEDragDrop(const QStringList& files);

    // The text a modal interceptor reports for this form, and how a scripted
    // answer is applied to it; forms that can be answered override these.
    virtual QString modalText() const;
    virtual bool applyScriptedAnswer(const ModalAnswer& answer);

    // Called by the window when the user closes it.
    void closeRequested();
    void windowActivated();
    void windowResized();
    void windowHidden();

protected:
    virtual void createControls(QWidget* window) = 0;
    virtual QWidget* createWindow();   // a plain top-level widget by default
    virtual void Form_Load();
    virtual void Form_QueryUnload(bool& cancel, UnloadMode mode);
    virtual void Form_Unload(bool& cancel);
    virtual void Form_Activate();
    virtual void Form_Resize();
    // Unloads what depends on this form before its Form_Unload; false cancels.
    virtual bool unloadChildren();

private:
    friend class ControlSlot;
    QWidget* placementWidget();
    void resizeOuter(QWidget* widget, double widthTwips, double heightTwips);
    void applyDesign(QWidget* window);
    void forgetControls();
    void releaseWindow();
    QWidget* detachWindow();
    void showWindow(Form* owner);
    void endModalLoop();
    void runInterceptorForModal();

    QString name_;
    QPointer<QWidget> window_;
    QPointer<QWidget> frameWidget_;     // the MDI sub-window, for children
    std::vector<ControlSlot*> controls_;
    Form* owner_ = nullptr;
    MdiFrame* mdiFrame_ = nullptr;
    QEventLoop* modalLoop_ = nullptr;
    bool loaded_ = false;
    bool loading_ = false;
    bool unloading_ = false;
    BorderStyle borderStyle_ = BorderStyle::Sizable;
    bool controlBox_ = true;
    bool minButton_ = true;
    bool maxButton_ = true;
    bool showInTaskbar_ = true;
    bool acceptFiles_ = false;
    QColor backColor_;
    bool centreOnOwner_ = false;
    bool placedSinceLoad_ = false;
    double designWidth_ = 0;
    double designHeight_ = 0;
};

// Finds the form that owns a widget: its window, any control on it, or a menu
// or pop-up list of these. A window Qt makes over the form (a dialog) and the
// controls on that window belong to no form.
Form* formOf(const QWidget* widget);

// One named control slot of a form: reading it loads the form.
class ControlSlot {
public:
    explicit ControlSlot(Form* form);
    virtual ~ControlSlot() = default;
    ControlSlot(const ControlSlot&) = delete;
    ControlSlot& operator=(const ControlSlot&) = delete;
    virtual void forget() = 0;

protected:
    void touch() { form_->ensureLoaded(); }
    Form* form_;
};

template <class T>
class Ctl : public ControlSlot {
public:
    explicit Ctl(Form* form) : ControlSlot(form) {}
    Ctl& operator=(T* widget) { widget_ = widget; return *this; }
    T* operator->() { touch(); return widget_; }
    T& operator*() { touch(); return *widget_; }
    T* get() { touch(); return widget_; }
    T* peek() const { return widget_; }    // without loading: null when unloaded
    void forget() override { widget_ = nullptr; }

private:
    T* widget_ = nullptr;
};

}  // namespace forms
