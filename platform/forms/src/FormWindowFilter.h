#pragma once

#include <QObject>

namespace forms {

class Form;

// Watches a form's window: a close from the window system becomes an unload
// with mode ControlMenu (which the form may cancel), and activation, resizing
// and hiding reach the form.
class FormWindowFilter : public QObject {
public:
    FormWindowFilter(Form* form, QObject* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Form* form_;
};

}  // namespace forms
