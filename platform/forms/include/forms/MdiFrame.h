#pragma once

#include "forms/Form.h"

#include <QPointer>

#include <vector>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;

namespace forms {

// How Arrange lays out the child windows.
enum class ArrangeMode { Cascade = 0, TileHorizontal = 1, TileVertical = 2, ArrangeIcons = 3 };

// A multiple-document main window: a QMainWindow whose centre is an MDI area.
// Child forms call setMdiChild(frame) before they load; their windows become
// sub-windows. ActiveForm() is the current child and stays so while a dialog
// or another top-level window has the focus. Unloading the frame first unloads
// every child (mode MdiForm); a child that cancels cancels the frame's unload.
class MdiFrame : public Form {
public:
    explicit MdiFrame(QString name);
    ~MdiFrame() override;

    QMainWindow* mainWindow();
    QMdiArea* mdiArea();

    Form* ActiveForm() const;
    std::vector<Form*> children() const;     // in the order they loaded
    void activate(Form* child);
    void Arrange(ArrangeMode mode);

    // Used by Form when a child loads or unloads.
    QMdiSubWindow* attachChild(Form* child, QWidget* content);
    void detachChild(Form* child);

protected:
    QWidget* createWindow() override;
    bool unloadChildren() override;

private:
    void subWindowActivated(QMdiSubWindow* window);
    void cascade();
    void tile(bool stackVertically);
    int arrangeIcons();
    void raiseIcons();

    struct Child {
        Form* form;
        QPointer<QMdiSubWindow> window;
    };
    std::vector<Child> children_;
    Form* active_ = nullptr;
    QPointer<QMdiArea> area_;
};

}  // namespace forms
