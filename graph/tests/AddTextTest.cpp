// The add-text dialog: what it shows, Apply, Cancel and OK, and its keys.
#include "TarnveilFixture.h"

#include "document/frmAddText.h"

#include "forms/Keys.h"

#include <functional>

namespace {

class AddTextTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;
    frmAddText& dialog = forms::the<frmAddText>();

    // Shows the dialog from the View menu and runs `inside` while it is shown.
    void WithDialog(const std::function<void()>& inside)
    {
        // Cancels the dialog if `inside` left it open, so that mnuViewAddText_Click returns.
        script.operate([&](const forms::ModalRequest&) {
            inside();
            if (dialog.isVisible())
                dialog.cmdCancel_Click();
        });
        main->mnuViewAddText_Click();
    }
    // Sends one key event per character. Unlike setText, these key presses are what enable Apply.
    void Type(QLineEdit* box, const QString& text)
    {
        for (QChar c : text)
            forms::sendKey(box, 0, Qt::NoModifier, QString(c));
    }
};

TEST_F(AddTextTest, ShowsTheDocumentsTitleLegendsAndColours)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->setCaption(QString(10, 'a') + QString(50, 'b'));
    doc->sgGraph->setMainTitle("Sweep of crystal 4");
    doc->sgGraph->setSubsetLabels(2, "third");
    WithDialog([&] {
        // The 60-letter caption keeps only its last 50 letters, after "...".
        EXPECT_EQ(dialog.caption(), "Add text: ..." + QString(50, 'b'));
        EXPECT_EQ(dialog.txtMainTitle->text(), "Sweep of crystal 4");
        EXPECT_EQ(dialog.txtPenLegend[2]->text(), "third");
        // Untouched legends read "Pen" and the pen's number from 1, with two spaces between.
        EXPECT_EQ(dialog.txtPenLegend[9]->text(), "Pen  10");
        EXPECT_TRUE(dialog.lblColourSpot[6]->styleSheet().contains("#0000ff"));
        EXPECT_FALSE(dialog.cmdApply->isEnabled());
    });
}

TEST_F(AddTextTest, ApplyThenCancelKeepsWhatWasApplied)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->gbfModified = false;
    WithDialog([&] {
        dialog.txtPenLegend[2]->setFocus();
        // The bar that the title refuses is accepted in a legend.
        Type(dialog.txtPenLegend[2], "|x");
        EXPECT_TRUE(dialog.cmdApply->isEnabled());
        dialog.cmdApply_Click();
        EXPECT_FALSE(dialog.cmdApply->isEnabled());
        dialog.txtMainTitle->setText("not applied");
        dialog.cmdCancel_Click();
        EXPECT_FALSE(dialog.isLoaded());
    });
    EXPECT_EQ(doc->sgGraph->SubsetLabels(2), "Pen  3|x") << "a bar is accepted in a legend";
    // Each legend is written to subset i and to subset i + 10: 2 and 12 here, 0 and 10 in
    // OkWritesEvenWhenNothingChanged.
    EXPECT_EQ(doc->sgGraph->SubsetLabels(12), "Pen  3|x");
    // The title set after Apply was dropped by Cancel.
    EXPECT_EQ(doc->sgGraph->MainTitle(), "Title");
    EXPECT_TRUE(doc->gbfModified);
}

// OK writes every box even though Apply stayed disabled.
TEST_F(AddTextTest, OkWritesEvenWhenNothingChanged)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    doc->gbfModified = false;
    WithDialog([&] {
        // A legend changed without a key press (pasted with the mouse) does not enable Apply.
        dialog.txtPenLegend[0]->setText("pasted");
        EXPECT_FALSE(dialog.cmdApply->isEnabled());
        dialog.cmdOK_Click();
    });
    EXPECT_EQ(doc->sgGraph->SubsetLabels(0), "pasted");
    EXPECT_EQ(doc->sgGraph->SubsetLabels(10), "pasted");
    EXPECT_TRUE(doc->gbfModified);
}

TEST_F(AddTextTest, TitleRefusesTheBarAndEnterMovesOn)
{
    NewDocument(TestType::Impedance);
    WithDialog([&] {
        QLineEdit* title = dialog.txtMainTitle.get();
        title->setFocus();
        title->setCursorPosition(title->text().size());
        Type(title, " |1");
        // The bar was dropped while the space and the 1 were kept.
        EXPECT_EQ(title->text(), "Title 1");
        // Return moves from the title to the first legend, and from the last legend back to the
        // title.
        forms::sendKey(title, Qt::Key_Return);
        QWidget* window = dialog.windowIfLoaded();
        EXPECT_EQ(window->focusWidget(), dialog.txtPenLegend[0]);
        forms::sendKey(dialog.txtPenLegend[9], Qt::Key_Return);
        EXPECT_EQ(window->focusWidget(), title);
        int escape = forms::KeyCode::Escape;
        dialog.Form_KeyDown(escape, 0);
        EXPECT_FALSE(dialog.isLoaded());
    });
}

TEST_F(AddTextTest, ChartMenuOpensIt)
{
    frmDocument* doc = NewDocument(TestType::Reactance);
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &dialog);
        EXPECT_EQ(dialog.owner(), main.get());
        dialog.cmdCancel_Click();
    });
    // The chart's own menu opens the dialog, owned by the main window.
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::AddText, 0);
}

}  // namespace
