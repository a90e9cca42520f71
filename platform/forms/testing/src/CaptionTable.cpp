#include "forms/testing/CaptionTable.h"

#include "forms/Form.h"

#include <QDialog>

namespace forms::testing {

void expectCaptionsWhole(Form& form, int pages, const std::function<void(Form&, int)>& showPage)
{
    for (int page = 0; page < pages; ++page) {
        if (showPage)
            showPage(form, page);
        const WindowCheck check = checkForm(form);
        EXPECT_TRUE(check.whole()) << form.name().toStdString() << ", page " << page << ":\n" << describe(check);
        const std::string off = offScreen(form);
        EXPECT_TRUE(off.empty()) << off;
    }
}

void expectCaptionsWhole(QWidget& dialog)
{
    const WindowCheck check = checkOnEveryTab(&dialog);
    EXPECT_TRUE(check.whole()) << dialog.windowTitle().toStdString() << ":\n" << describe(check);
    const std::string off = offScreen(dialog);
    EXPECT_TRUE(off.empty()) << off;
}

void checkSystemMessageBox(ModalScript& script, const std::function<void()>& open, const CheckWindow& check)
{
    script.operate(
        [check](const ModalRequest& request) {
            QDialog* box = request.dialog;
            box->show();
            DoEvents();
            check(*box);
            box->reject();
        },
        ModalKind::MessageBox);
    open();
}

QString longPath(const QString& fileName)
{
    return QStringLiteral("/home/alexandra.vandermeulen-okonkwo/Documents/Measurements of the second production "
                          "run/Transducer batch 2024-07/Resonance sweeps after potting/") +
           fileName;
}

void checkModal(ModalScript& script, const std::function<void()>& open, const CheckWindow& check,
                const std::function<void(Form&)>& fill)
{
    script.operate([check, fill](const ModalRequest& request) {
        if (fill)
            fill(*request.form);
        check(*request.form);
        request.form->hide();
    });
    open();
}

}  // namespace forms::testing
