// A word-wrapped label given the height its text needs: the controls below it and
// the form's bottom move by as much, those beside it stay, and a shorter text
// later brings the design back.
#include "TestForm.h"

#include "forms/LabelFit.h"
#include "forms/Twips.h"

#include <QLabel>
#include <QPushButton>

namespace {

class LabelFitTest : public FormsTest {};

// A fixed dialog: a label of 150 x 20 pixels at 10, 10, a button beside it and one below it.
class FitForm : public forms::Form {
public:
    FitForm() : Form(QStringLiteral("frmFit"))
    {
        setBorderStyle(forms::BorderStyle::FixedDialog);
        setDesignSize(4500, 1500);
    }

    forms::Ctl<QLabel> lblText{this};
    forms::Ctl<QPushButton> cmdBeside{this};
    forms::Ctl<QPushButton> cmdBelow{this};

protected:
    void createControls(QWidget* window) override
    {
        auto* label = new QLabel(window);
        label->setWordWrap(true);
        label->setGeometry(10, 10, 150, 20);
        lblText = label;
        cmdBeside = new QPushButton(QStringLiteral("Beside"), window);
        cmdBeside.peek()->setGeometry(170, 10, 80, 20);
        cmdBelow = new QPushButton(QStringLiteral("Below"), window);
        cmdBelow.peek()->setGeometry(10, 40, 80, 20);
    }
};

TEST_F(LabelFitTest, TheLabelTakesItsTextsHeightAndMovesWhatIsBelow)
{
    FitForm form;
    form.load();
    const double designHeight = form.height();
    const QString longText = QStringLiteral(
        "USB device 2e41:0041 at bus 1 address 5 is not served: cannot open /dev/bus/usb/001/005: permission "
        "denied; give your user access with scripts/install-udev-rule.sh 2e41:0041, then plug it in again");
    const QString texts[] = {QStringLiteral("Short"), longText, QStringLiteral("Short"), QString(), longText};
    for (const QString& text : texts) {
        form.lblText->setText(text);
        forms::fitLabelToText(form, form.lblText.get());
        const int needed = std::max(20, form.lblText->heightForWidth(150));
        const int grown = needed - 20;
        EXPECT_EQ(form.lblText->height(), needed) << text.toStdString();
        EXPECT_EQ(form.lblText->width(), 150);
        EXPECT_EQ(form.cmdBelow->y(), 40 + grown) << text.toStdString();
        EXPECT_EQ(form.cmdBeside->y(), 10) << "a control beside the label stays";
        EXPECT_EQ(form.height(), designHeight + forms::pixelsToTwips(grown)) << text.toStdString();
        if (text == longText)
            EXPECT_GT(grown, 20) << "the long text takes more than two further lines";
    }
}

}  // namespace
