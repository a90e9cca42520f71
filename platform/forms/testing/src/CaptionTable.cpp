#include "forms/testing/CaptionTable.h"

#include "forms/Form.h"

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
