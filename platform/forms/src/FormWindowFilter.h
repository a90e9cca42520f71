#pragma once

#include <QObject>

class QDragEnterEvent;
class QDropEvent;

namespace forms {

class Form;

// Watches a form's window: a close from the window system becomes an unload
// with mode ControlMenu (which the form may cancel); activation, resizing,
// hiding and dropped files reach the form.
class FormWindowFilter : public QObject {
public:
    FormWindowFilter(Form* form, QObject* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool acceptFileDrag(QDragEnterEvent* event);
    bool dropFiles(QDropEvent* event);

    Form* form_;
};

}  // namespace forms
