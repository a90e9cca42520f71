// Every form shows the font its twips were laid out for, whatever font the
// desktop gives the application, and draws its frames with the caption on the
// border, where the frame reports it.
#include "TestForm.h"

#include "forms/Appearance.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QStyleOptionGroupBox>
#include <QTabWidget>

namespace {

// A form with controls that take their font each in their own way: one on
// the window, one on a page made without a parent and given to a tab strip
// that carries a style sheet, and a combo box whose list opens as a window of
// its own.
class FontForm : public forms::Form {
public:
    FontForm() : Form("frmFont") {}
    forms::Ctl<QLabel> lblOnWindow{this};
    forms::Ctl<QLabel> lblOnPage{this};
    forms::Ctl<QComboBox> cboList{this};

protected:
    void createControls(QWidget* window) override
    {
        lblOnWindow = new QLabel("Hardware Version:", window);
        auto* tabs = new QTabWidget(window);
        tabs->setStyleSheet("QTabBar::tab { padding: 4px 4px; font-size: 8pt; }");
        auto* page = new QWidget;
        lblOnPage = new QLabel("Update files:", page);
        tabs->addTab(page, "General");
        cboList = new QComboBox(window);
        cboList->addItems({"Tab-delimited", "Comma-delimited"});
    }
};

class AppearanceTest : public FormsTest {
protected:
    void TearDown() override
    {
        FormsTest::TearDown();
        QApplication::setFont(forms::formFont());
    }
};

TEST_F(AppearanceTest, EveryControlOfAFormTakesTheFormsFontWhateverTheDesktopsFont)
{
    struct Desktop {
        const char* family;
        int points;
    };
    const Desktop desktops[] = {{"DejaVu Sans", 9}, {"DejaVu Sans", 10}, {"DejaVu Sans", 11},
                                {"DejaVu Serif", 11}, {"DejaVu Sans Mono", 10}};
    const QFontInfo designed(forms::formFont());
    for (const Desktop& desktop : desktops) {
        QFont font(desktop.family);
        font.setPointSize(desktop.points);
        QApplication::setFont(font);
        FontForm form;
        form.show();
        forms::DoEvents();
        const QWidget* controls[] = {form.lblOnWindow.get(), form.lblOnPage.get(), form.cboList.get(),
                                     form.cboList->view()};
        for (const QWidget* control : controls) {
            const QFontInfo shown(control->font());
            EXPECT_EQ(shown.family(), designed.family()) << desktop.family << " " << desktop.points;
            EXPECT_EQ(shown.pixelSize(), designed.pixelSize()) << desktop.family << " " << desktop.points;
        }
        form.unload();
        forms::testing::flushDeferredDeletes();
    }
    EXPECT_EQ(designed.pixelSize(), 12) << "9 points at the 96 dots an inch of 15 twips a pixel";
}

// The frame's border where the frame says it is: its top line at the middle
// of the caption's line, left off behind the caption, and the contents inside
// the line.
TEST_F(AppearanceTest, AFrameDrawsItsCaptionOnItsTopBorder)
{
    TestForm form;
    form.load();
    auto* frame = new QGroupBox("Impedance scale limits", form.window());
    frame->setGeometry(0, 0, 300, 80);
    form.show();
    forms::DoEvents();

    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const auto part = [&](QStyle::SubControl sc) {
        return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, sc, frame);
    };
    const QRect border = part(QStyle::SC_GroupBoxFrame);
    const QRect caption = part(QStyle::SC_GroupBoxLabel);
    const QRect contents = part(QStyle::SC_GroupBoxContents);
    EXPECT_GT(border.top(), caption.top());
    EXPECT_LT(border.top(), caption.bottom());
    EXPECT_GE(caption.left(), 4) << "the caption stands in from the frame's left edge";
    EXPECT_TRUE(border.contains(contents));
    EXPECT_GT(contents.top(), border.top());

    const QImage image = frame->grab().toImage();
    const QColor background = image.pixelColor(150, 50);
    const auto drawn = [&](int x, int y) { return image.pixelColor(x, y) != background; };
    EXPECT_TRUE(drawn(caption.right() + 20, border.top())) << "the top line right of the caption";
    EXPECT_TRUE(drawn(border.left(), 50)) << "the left line";
    EXPECT_TRUE(drawn(border.right() - 1, 50)) << "the right line";
    EXPECT_TRUE(drawn(150, border.bottom() - 1)) << "the bottom line";
    EXPECT_FALSE(drawn(caption.left(), border.top())) << "no line behind the caption";
    EXPECT_FALSE(drawn(caption.right() + 20, contents.top())) << "nothing drawn inside the line";
}

}  // namespace
