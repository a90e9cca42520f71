// The caption check the programs' tests rely on: what it finds cut and what it
// lets pass; and the two controls that keep captions whole where one line or
// one row is too narrow, the wrapping option button and the status bar.
#include "TestForm.h"

#include "forms/WrappingCaption.h"
#include "forms/StatusBar.h"
#include "forms/Twips.h"
#include "forms/testing/CaptionFit.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

class CaptionFitTest : public FormsTest {};

const QString Sentence = QStringLiteral("Reactance, resistance or conductance, susceptance Vs Frequency");

// A control placed at 10, 10 in pixels.
template <class T>
T* Placed(T* control, int width, int height)
{
    control->setGeometry(10, 10, width, height);
    return control;
}

// The width a text takes in a control's font, in whole pixels.
int TextWidth(const QWidget* control, const QString& text)
{
    return control->fontMetrics().size(0, text).width();
}

QWidget* Label(QWidget* window, const QString& text, int widthLess, int height = 20)
{
    auto* label = new QLabel(text, window);
    return Placed(label, TextWidth(label, text.trimmed()) - widthLess, height);
}

QWidget* Wrapping(QWidget* window, int height)
{
    auto* label = new QLabel(Sentence, window);
    label->setWordWrap(true);
    return Placed(label, 150, height);
}

// A label at a place in a frame of 200 x 20 pixels.
QWidget* InFrame(QWidget* window, QPoint at)
{
    auto* label = new QLabel(QStringLiteral("Input"), Placed(new QFrame(window), 200, 20));
    label->setGeometry(QRect(at, QSize(60, 20)));
    return label;
}

TEST_F(CaptionFitTest, TableOfControlsFoundCutOrWhole)
{
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget* window)> make;
        bool cut;
    };
    const Case cases[] = {
        {"a label as wide as its text", [](QWidget* w) { return Label(w, "Impedance range:", 0); }, false},
        {"a label a pixel narrower", [](QWidget* w) { return Label(w, "Impedance range:", 1); }, true},
        {"a label lower than its line", [](QWidget* w) { return Label(w, "Upper:", 0, 8); }, true},
        {"blanks after the last word", [](QWidget* w) { return Label(w, "Upper:   ", 0); }, false},
        {"a wrapping label with room for its lines", [](QWidget* w) { return Wrapping(w, 80); }, false},
        {"a wrapping label with one line's room", [](QWidget* w) { return Wrapping(w, 20); }, true},
        {"an option of one line", [](QWidget* w) { return Placed(new QRadioButton(Sentence, w), 200, 60); }, true},
        {"an option wrapping over three lines",
         [](QWidget* w) { return Placed(new forms::OptionButton(Sentence, w), 200, 60); }, false},
        {"an option wrapping, one line high",
         [](QWidget* w) { return Placed(new forms::OptionButton(Sentence, w), 200, 20); }, true},
        {"a check box", [](QWidget* w) { return Placed(new QCheckBox("&Enable test schedule options", w), 120, 20); },
         true},
        {"a check box wrapping over two lines",
         [](QWidget* w) { return Placed(new forms::CheckBox("&Enable test schedule options", w), 160, 40); }, false},
        {"a button", [](QWidget* w) { return Placed(new QPushButton("&System Info.", w), 71, 25); }, true},
        {"a wide button", [](QWidget* w) { return Placed(new QPushButton("&System Info.", w), 120, 25); }, false},
        {"a frame title", [](QWidget* w) { return Placed(new QGroupBox("Frequency axis display limits", w), 90, 60); },
         true},
        {"a label past the window's edge",
         [](QWidget* w) {
             QWidget* label = InFrame(w, QPoint(0, 0));
             label->parentWidget()->move(380, 0);
             return label;
         },
         true},
        {"a label below its frame's lower edge", [](QWidget* w) { return InFrame(w, QPoint(0, 30)); }, true},
        {"a label out of its frame's sight", [](QWidget* w) { return InFrame(w, QPoint(-20000, 0)); }, true},
        {"a page placed out of sight",
         [](QWidget* w) {
             QWidget* label = InFrame(w, QPoint(0, 0));
             label->parentWidget()->move(-20000, 0);
             return label;
         },
         false},
        {"a hidden control",
         [](QWidget* w) {
             QWidget* label = Label(w, "Input", 20);
             label->hide();
             return label;
         },
         false},
        {"an empty label", [](QWidget* w) { return Placed(new QLabel(w), 1, 1); }, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(400, 300);
        c.make(&window);
        window.show();
        forms::DoEvents();
        const auto cuts = forms::testing::cutCaptions(&window);
        EXPECT_EQ(!cuts.empty(), c.cut) << c.name << "\n" << forms::testing::describe(cuts);
    }
}

// A caption cut on a tab that is not shown is found by showing each tab.
TEST_F(CaptionFitTest, EveryTabIsShownInTurnAndTheFirstShownAgain)
{
    QWidget window;
    window.resize(400, 300);
    auto* tabs = new QTabWidget(&window);
    tabs->setGeometry(0, 0, 400, 300);
    auto* second = new QWidget;
    tabs->addTab(new QWidget, "First");
    tabs->addTab(second, "Second");
    (new QLabel("Frequency range:", second))->setGeometry(10, 10, 60, 20);
    window.show();
    forms::DoEvents();
    EXPECT_TRUE(forms::testing::cutCaptions(&window).empty());
    const auto cuts = forms::testing::cutCaptionsOnEveryTab(&window);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].text, "Frequency range:");
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// Panels too wide for one row go on in further rows, each as wide as its
// text, and the bar grows higher; wide enough, they stand in one row again.
TEST_F(CaptionFitTest, StatusPanelsTakeFurtherRowsRatherThanCutTheirTexts)
{
    QMainWindow main;
    forms::StatusBar bar(&main);
    const QStringList texts = {"Connected",       " 10",      " 50000000 Hz", " 50000000 Hz",
                               " 1024/ 1024 pts", " 1000 mS", "Alternate",    "Y: -1.234567E-05 Siemens"};
    for (const QString& text : texts)
        bar.addPanel(text, text);
    bar.addPanel(QString(), "wide when empty", 1500);
    main.resize(300, 400);
    main.show();
    forms::DoEvents();
    const int oneRow = bar.widget()->fontMetrics().height() + 8;
    auto cuts = forms::testing::cutCaptions(&main);
    EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);
    EXPECT_GT(bar.widget()->height(), 2 * oneRow) << "the panels of a narrow bar take several rows";
    const QList<QLabel*> panels = bar.widget()->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), texts.size() + 1);
    EXPECT_GE(panels.back()->width(), forms::twipsToPixels(1500)) << "a designed width is kept";
    EXPECT_TRUE(panels.back()->isVisible());

    main.resize(1400, 400);
    forms::DoEvents();
    EXPECT_LT(bar.widget()->height(), oneRow) << "a wide bar has one row";
    bar.setText(8, QStringLiteral("Y: -1.234567E-05 Siemens and more"));
    forms::DoEvents();
    cuts = forms::testing::cutCaptions(&main);
    EXPECT_TRUE(cuts.empty()) << "a longer text widens its panel\n" << forms::testing::describe(cuts);
}

// A panel whose text grows and shrinks again, as a test's progress does, moves
// neither the bar nor the client area above it back and forth: at the same
// width the bar keeps the rows it took, and a new width fits them afresh.
TEST_F(CaptionFitTest, StatusBarKeepsItsRowsWhileAPanelTextShrinksBack)
{
    QMainWindow main;
    auto* client = new QWidget;
    main.setCentralWidget(client);
    forms::StatusBar bar(&main);
    const QString shortText = QStringLiteral("Connected");
    const QString longText = QStringLiteral("Connected Connected");
    bar.addPanel(shortText, QStringLiteral("state"));
    bar.addPanel(shortText, QStringLiteral("points"));
    // Room for the two short panels in one row, not for a short and a long one.
    const int width = 3 * TextWidth(bar.widget(), shortText);
    main.resize(width, 300);
    main.show();
    forms::DoEvents();
    const int oneRow = bar.widget()->height();

    bar.setText(2, longText);
    forms::DoEvents();
    ASSERT_GT(bar.widget()->height(), oneRow) << "the long text goes on in a second row";
    const int clientHeight = client->height();
    for (const QString& text : {shortText, longText, shortText}) {
        bar.setText(2, text);
        forms::DoEvents();
        EXPECT_EQ(client->height(), clientHeight) << "after the text " << text.toStdString();
    }
    EXPECT_TRUE(forms::testing::cutCaptions(&main).empty());

    main.resize(width + 1, 300);
    forms::DoEvents();
    EXPECT_EQ(bar.widget()->height(), oneRow) << "a new width fits the short texts in one row again";
}

}  // namespace
