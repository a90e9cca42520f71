#include "forms/testing/CaptionTable.h"

#include "forms/Form.h"

namespace forms::testing {

void expectCaptionsWhole(Form& form, int pages, const std::function<void(Form&, int)>& showPage)
{
    for (int page = 0; page < pages; ++page) {
        if (showPage)
            showPage(form, page);
        const std::vector<CutCaption> cuts = cutCaptionsOfForm(form);
        EXPECT_TRUE(cuts.empty()) << form.name().toStdString() << ", page " << page << ":\n" << describe(cuts);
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
