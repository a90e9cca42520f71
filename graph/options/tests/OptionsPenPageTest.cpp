// The pen page of both graph view options dialogs: the rows of the ten pens,
// the buttons for all pens, the pen keys and the colour swatches.
#include "OptionsFixture.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace {

// The helpers read the ten pens' locks or box ticks, fill every subset with data, or send a raw
// mouse event to a swatch.
class OptionsPenPageTest : public OptionsFixture {
protected:
    // Reading GetPenLock for pens 0 to 9 lets one comparison cover every row.
    static std::vector<int> Locks(frmDocument* doc)
    {
        std::vector<int> locks;
        for (std::int16_t pen = 0; pen < 10; ++pen)
            locks.push_back(doc->GetPenLock(pen));
        return locks;
    }
    static std::vector<int> Ticks(forms::ControlArray<QCheckBox>& boxes)
    {
        std::vector<int> ticks;
        for (int pen = 0; pen < 10; ++pen)
            ticks.push_back(forms::checkValue(boxes[pen]));
        return ticks;
    }
    // A document whose ten pens all hold points.
    frmDocument* FullDocument(std::int16_t kind)
    {
        frmDocument* doc = NewDocument(kind);
        for (int subset = 0; subset < 40; ++subset) {
            for (int i = 0; i < 5; ++i) {
                doc->sgGraph->setXData(subset, i, 1000.0f * (i + 1));
                doc->sgGraph->setYData(subset, i, 10.0f + subset);
            }
        }
        return doc;
    }
    // The event goes straight to the widget at local point (2, 2), so a single press and a double
    // click differ only in their type.
    static void Click(QWidget* widget, QEvent::Type type)
    {
        QMouseEvent event(type, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
};

TEST_F(OptionsPenPageTest, RowsShowAndChangeEachPensDisplayAndLock)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // Hiding pen 4 leaves box 4 unticked. GetPenDisplay reads 1 for a hidden pen and 0 for a shown
    // one, the opposite of the tick.
    doc->UpdatePenHide(4, true);
    doc->UpdatePenLock(6, true);
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(1);
        EXPECT_EQ(Ticks(dialog.chkDisplay), (std::vector<int>{1, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
        EXPECT_EQ(Ticks(dialog.chkLock), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
        dialog.chkDisplay[4]->click();
        dialog.chkDisplay[0]->click();
        dialog.chkLock[6]->click();
        dialog.chkLock[2]->click();
        // Ticking box 4 shows pen 4 and unticking box 0 hides pen 0, while the two lock clicks
        // unlock pen 6 and lock pen 2.
        EXPECT_EQ(doc->GetPenDisplay(4), 0);
        EXPECT_EQ(doc->GetPenDisplay(0), 1);
        EXPECT_EQ(Locks(doc), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(main->tbPenBar->button(frmMain::PenBarLock).value(), 0);   // the bars follow (pen 1 is current)

        // Unticking the last shown pen shows every pen again.
        for (int pen = 1; pen < 10; ++pen)
            dialog.chkDisplay[pen]->click();
        // Pen 0 was already unticked and pen 4 ticked again, so these nine clicks untick the last
        // shown pen, and the page then ticks every box and shows every pen.
        EXPECT_EQ(Ticks(dialog.chkDisplay), std::vector<int>(10, 1));
        for (std::int16_t pen = 0; pen < 10; ++pen)
            EXPECT_EQ(doc->GetPenDisplay(pen), 0) << pen;
        EXPECT_EQ(doc->DrawnSubsets().size(), 20u);   // each pen's value and its phase
    });
}

// With masks on, unticking the lock of index 8 or 9 is refused and the box ticks again; index 7,
// or masks off, unlocks normally.
TEST_F(OptionsPenPageTest, MaskPensCannotBeUnlockedWhileMasksAreOn)
{
    struct Case {
        bool masks;
        int pen;
        bool refused;
    };
    for (const Case& c : {Case{true, 8, true}, Case{true, 9, true}, Case{true, 7, false}, Case{false, 8, false}}) {
        SCOPED_TRACE(std::to_string(c.pen) + (c.masks ? " masks on" : " masks off"));
        frmDocument* doc = NewDocument(TestType::Amplitude);
        doc->UpdatePenLock(static_cast<std::int16_t>(c.pen), true);
        MasksOn(doc, c.masks);
        // Messages are counted from here, so a refusal shows one more message than the other cases
        // do.
        const size_t before = script.seen().size();
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(1);
            if (c.refused)
                script.button(forms::MsgResult::OK);
            dialog.chkLock[c.pen]->click();
            EXPECT_EQ(forms::checkValue(dialog.chkLock[c.pen]), c.refused ? 1 : 0);
        });
        EXPECT_EQ(doc->GetPenLock(static_cast<std::int16_t>(c.pen)), c.refused ? 1 : 0);
        EXPECT_EQ(script.seen().size() - before, c.refused ? 2u : 1u);
        if (c.refused) {
            EXPECT_EQ(script.seen().back().text, "Disable mask before unlocking pen");
            EXPECT_EQ(script.seen().back().title, "Masks Enabled");
        }
    }
}

// A locked pen refuses erasure with a message, while an unlocked pen asks first and only OK erases
// it.
TEST_F(OptionsPenPageTest, EraseAsksAndRefusesALockedPen)
{
    frmDocument* doc = FullDocument(TestType::Impedance);
    doc->sgGraph->setSubsetLabels(3, "Sample A");
    doc->UpdatePenLock(5, true);
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(1);
        script.button(forms::MsgResult::OK);
        dialog.cmdErase[5]->click();
        EXPECT_EQ(script.seen().back().text, "Unlock pen before data can be erased");
        EXPECT_EQ(script.seen().back().title, "Pen Locked");
        script.button(forms::MsgResult::Cancel);
        dialog.cmdErase[3]->click();
        EXPECT_EQ(script.seen().back().text, "Delete pen 4");
        EXPECT_EQ(script.seen().back().title, "Erase Data");
        // Cancel left pen 4's data in place.
        EXPECT_NE(doc->sgGraph->YData(3, 0), NoDataValue);
        doc->gbfModified = false;
        script.button(forms::MsgResult::OK);
        dialog.cmdErase[3]->click();
    });
    // Index 5 kept its data; pen 4 lost all four of its subsets, and its label went back to the
    // default name.
    EXPECT_NE(doc->sgGraph->YData(5, 0), NoDataValue);
    for (int offset : {0, 10, 20, 30})
        EXPECT_EQ(doc->sgGraph->YData(3 + offset, 0), NoDataValue) << offset;
    EXPECT_EQ(doc->sgGraph->SubsetLabels(3), frmDocument::DefaultPenName(3));
    EXPECT_TRUE(doc->gbfModified);
}

TEST_F(OptionsPenPageTest, AllPensButtonsLeaveTheMaskPensAloneWhileMasksAreOn)
{
    // Erase all, lock all, unlock all and display all are each run with masks off and with masks
    // on.
    for (bool masks : {false, true}) {
        SCOPED_TRACE(masks ? "masks on" : "masks off");
        frmDocument* doc = FullDocument(TestType::Amplitude);
        MasksOn(doc, masks);
        doc->UpdatePenLock(2, true);
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(1);
            // Pens 9 and 10 unlocked, as the pen bar may leave them.
            script.button(forms::MsgResult::Cancel);
            dialog.cmdEraseAll->click();
            EXPECT_EQ(script.seen().back().text, "Erase all?");
            EXPECT_NE(doc->sgGraph->YData(0, 0), NoDataValue);
            script.button(forms::MsgResult::OK);
            dialog.cmdEraseAll->click();
            for (int pen = 0; pen < 10; ++pen) {
                // The points kept are those of the locked index 2 and, with masks on, indexes 8
                // and 9 even though they are unlocked.
                const bool kept = pen == 2 || (masks && (pen == 8 || pen == 9));
                EXPECT_EQ(doc->sgGraph->YData(pen, 0) != NoDataValue, kept) << pen;
            }

            dialog.cmdLockAll->click();
            EXPECT_EQ(Locks(doc), std::vector<int>(10, 1));
            EXPECT_EQ(Ticks(dialog.chkLock), std::vector<int>(10, 1));
            // While masks are on, Unlock all leaves indexes 8 and 9 locked, both in the document
            // and in the boxes.
            dialog.cmdUnlockAllPens->click();
            std::vector<int> expected(10, 0);
            if (masks)
                expected[8] = expected[9] = 1;
            EXPECT_EQ(Locks(doc), expected);
            EXPECT_EQ(Ticks(dialog.chkLock), expected);

            // Index 7 is hidden in the document without touching its box, and box 1 is unticked
            // without a click; Display all ticks every box and shows index 7 again.
            doc->UpdatePenHide(1, true);
            doc->UpdatePenHide(7, true);
            forms::setCheckValue(dialog.chkDisplay[1], 0);
            dialog.cmdDisplayAll->click();
            EXPECT_EQ(Ticks(dialog.chkDisplay), std::vector<int>(10, 1));
            EXPECT_EQ(doc->GetPenDisplay(7), 0);
        });
    }
}

TEST_F(OptionsPenPageTest, PenKeysToggleTheBoxesOnlyOnThePenTab)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    WithOptions([&](frmOptions& dialog) {
        QWidget* window = dialog.windowIfLoaded();
        dialog.SelectTab(1);
        for (QChar key : QStringLiteral("10qP"))
            forms::sendKey(window, key.toUpper().unicode(), Qt::NoModifier, QString(key));
        EXPECT_EQ(Ticks(dialog.chkDisplay), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
        EXPECT_EQ(Locks(doc), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        // Upper-case Q toggles the lock of index 0 back off.
        forms::sendKey(window, 'Q', Qt::NoModifier, QStringLiteral("Q"));
        EXPECT_EQ(doc->GetPenLock(0), 0);
        // The options dialog passes the key on: Space still ticks the box.
        forms::sendKey(dialog.chkDisplay[4], Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(doc->GetPenDisplay(4), 1);

        // On another tab the same keys change nothing: index 4 stays hidden from the Space above,
        // and index 1 stays unlocked.
        dialog.SelectTab(2);
        forms::sendKey(window, '5', Qt::NoModifier, QStringLiteral("5"));
        forms::sendKey(window, 'W', Qt::NoModifier, QStringLiteral("w"));
        EXPECT_EQ(doc->GetPenDisplay(5 - 1), 1);
        EXPECT_EQ(doc->GetPenLock(1), 0);
    });
    frmDocument* reactance = NewDocument(TestType::Reactance);
    WithXRGB([&](GraphViewXRGB& dialog) {
        dialog.TabStrip->setCurrentIndex(0);
        // On the reactance dialog's tab 0, key 3 hides index 2, while on tab 1 the key e leaves
        // the lock of index 2 alone.
        forms::sendKey(dialog.windowIfLoaded(), '3', Qt::NoModifier, QStringLiteral("3"));
        EXPECT_EQ(reactance->GetPenDisplay(2), 1);
        // The reactance dialog keeps every key of its pen tab: Space does not tick.
        forms::sendKey(dialog.chkDisplay[4], Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(reactance->GetPenDisplay(4), 0);
        dialog.TabStrip->setCurrentIndex(1);
        forms::sendKey(dialog.windowIfLoaded(), 'E', Qt::NoModifier, QStringLiteral("e"));
        EXPECT_EQ(reactance->GetPenLock(2), 0);
    });
}

TEST_F(OptionsPenPageTest, SwatchesChooseAPensColour)
{
    constexpr std::int32_t kTeal = 0x808000;   // red in the low byte
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->gCurrentPen = 3;
    // gbfTesting is a global, so it is set only while the dialog runs and cleared before the
    // checks, so that later tests do not see it.
    MainModule::gbfTesting = true;
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(1);
        Click(dialog.lblColour[3], QEvent::MouseButtonPress);   // a single click does nothing here
        script.cancel();
        Click(dialog.lblColour[3], QEvent::MouseButtonDblClick);
        // The cancelled choice leaves the pen's colour unchanged, and the common dialog had been
        // preset to that colour.
        EXPECT_EQ(doc->sgGraph->SubsetColors(3), MainModule::glPenColour[3]);
        EXPECT_EQ(main->dlgCommonDialog.Color, static_cast<std::uint32_t>(MainModule::glPenColour[3]));
        script.colour(kTeal);
        Click(dialog.lblColour[3], QEvent::MouseButtonDblClick);
        EXPECT_EQ(dialog.lblColour[3]->palette().color(QPalette::Window), chart::toQColor(kTeal));
    });
    MainModule::gbfTesting = false;
    // The chosen colour reaches all four subsets of the pen, the pen's sweep line and its label in
    // the main window.
    for (int offset : {0, 10, 20, 30})
        EXPECT_EQ(doc->sgGraph->SubsetColors(3 + offset), kTeal) << offset;
    EXPECT_EQ(doc->sgGraph->VertLineAnnotationColor(0), kTeal);   // the sweep line of pen 4
    EXPECT_EQ(main->PenLabelColour(3), kTeal);

    frmDocument* reactance = NewDocument(TestType::Reactance);
    WithXRGB([&](GraphViewXRGB& dialog) {
        dialog.TabStrip->setCurrentIndex(0);
        script.colour(kTeal);
        // In the reactance dialog a single press already opens the choice, and swatch 6 colours
        // subset 16.
        Click(dialog.lblColour[6], QEvent::MouseButtonPress);
    });
    EXPECT_EQ(reactance->sgGraph->SubsetColors(16), kTeal);
}

}  // namespace
