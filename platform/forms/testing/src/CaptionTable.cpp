#include "forms/testing/CaptionTable.h"

#include "forms/Form.h"

#include <QDialog>
#include <QMessageBox>
#include <QRegularExpression>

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

namespace {

QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// A message box shows its message whole or, when the screen cannot hold it
// even across its whole width, its first lines: never nothing, never other
// words. (That the lines lie whole in the box and the box on the screen is
// the window's check.)
void expectMessageShown(const QMessageBox& box, const QString& message)
{
    const QString shown = withoutBlanks(box.text());
    EXPECT_FALSE(shown.isEmpty()) << "the message box shows no text";
    EXPECT_TRUE(withoutBlanks(message).startsWith(shown))
        << "the message box shows \"" << box.text().toStdString() << "\" for \"" << message.toStdString() << "\"";
}

}  // namespace

void checkSystemMessageBox(ModalScript& script, const std::function<void()>& open, const CheckWindow& check)
{
    script.operate(
        [check](const ModalRequest& request) {
            QDialog* box = request.dialog;
            box->show();
            DoEvents();
            check(*box);
            if (const auto* messageBox = qobject_cast<const QMessageBox*>(box))
                expectMessageShown(*messageBox, request.text);
            box->reject();
        },
        ModalKind::MessageBox);
    open();
}

QString longPath(const QString& fileName)
{
    // A measurement archive copied into itself, as a user's folders grow.
    const QString archive = QStringLiteral("Measurements of the second production run/Transducer batch 2024-07/"
                                           "Resonance sweeps after potting/Copied from the lab laptop/");
    return QStringLiteral("/home/alexandra.vandermeulen-okonkwo/Documents/") + archive.repeated(10) + fileName;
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
