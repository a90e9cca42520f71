#include "TestForm.h"

#include "forms/Placement.h"
#include "forms/Screen.h"
#include "forms/Services.h"
#include "testing/TestEnvironment.h"

#include <QFile>

#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QScreen>

namespace {

class ServicesTest : public FormsTest {};

TEST_F(ServicesTest, ShellRequestsGoThroughTheSeamAndOnlyWebAddressesOpenAsSuch)
{
    forms::testing::ServiceRecorder recorder;
    EXPECT_TRUE(forms::shellOpenWebAddress("https://example.org/manual.pdf"));
    EXPECT_FALSE(forms::shellOpenWebAddress("file:///usr/bin/xterm"));
    EXPECT_FALSE(forms::shellOpenWebAddress("javascript:alert(1)"));
    EXPECT_TRUE(forms::shellOpenDocument("manual.pdf"));
    EXPECT_TRUE(forms::startProgram("pellion", {"-d=0 -i=3 -o=2"}));
    ASSERT_EQ(recorder.shell.size(), 3u);
    EXPECT_EQ(recorder.shell[0].kind, forms::ShellRequest::Kind::OpenWebAddress);
    EXPECT_TRUE(recorder.shell[1].target.startsWith('/')) << "documents open by absolute path";
    EXPECT_EQ(recorder.shell[2].arguments, QStringList{"-d=0 -i=3 -o=2"}) << "arguments stay one list entry";
}

TEST_F(ServicesTest, SoundsAreRecordedBySeam)
{
    forms::testing::ServiceRecorder recorder;
    forms::playSystemSound("SystemHand");
    EXPECT_EQ(recorder.sounds, std::vector<QString>{"SystemHand"});
}

TEST_F(ServicesTest, ClipboardTextRoundTripsAndDocumentsFolderIsUnderHome)
{
    forms::setClipboardText("1\t2\r\n");
    EXPECT_EQ(forms::clipboardText(), "1\t2\r\n");
    EXPECT_TRUE(forms::documentsFolder().startsWith(qEnvironmentVariable("HOME")));
}

TEST_F(ServicesTest, ClipboardTextIsReadUpToALimitAndTheSeamCanLoseWrites)
{
    forms::setClipboardText("12345");
    EXPECT_EQ(forms::clipboardText(5), "12345");
    EXPECT_EQ(forms::clipboardText(4), std::nullopt);

    forms::setClipboardSeam({[] { return QString("kept"); }, [](const QString&) {}});
    forms::setClipboardText("lost");
    EXPECT_EQ(forms::clipboardText(), "kept");
    forms::setClipboardSeam({});
    EXPECT_EQ(forms::clipboardText(), "12345");
}

TEST_F(ServicesTest, DocumentsFolderThatCannotBeMadeGivesNone)
{
    const QByteArray home = qgetenv("HOME");
    const QString blocked = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("home").string());
    QFile file(blocked + "/Documents");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("HOME", blocked.toLocal8Bit());
    const QString folder = forms::documentsFolder();
    qputenv("HOME", home);
    EXPECT_EQ(folder, "");
}

TEST_F(ServicesTest, APlaceOffEveryScreenIsBroughtBack)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QRect stored;
    };
    const Case cases[] = {{QRect(-16384, -16384, 300, 200)}, {QRect(area.right() + 500, 10, 300, 200)},
                          {QRect(10, 10, area.width() * 3, 200)}};
    for (const Case& c : cases) {
        const QRect placed = forms::visibleOnScreen(c.stored);
        EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y();
    }
    const QRect inside(area.x() + 10, area.y() + 10, 100, 100);
    EXPECT_EQ(forms::visibleOnScreen(inside), inside);
}

// A window opens wholly on the screen that holds its owner, however the
// program placed it: moved in; one that can be resized is made no larger than
// the screen, a fixed one keeps its size and shows its top left corner.
TEST_F(ServicesTest, AWindowOpensWhollyOnItsOwnersScreen)
{
    using Border = forms::BorderStyle;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect owner;     // pixels; empty: no owner
        QSize window;    // pixels
        QPoint placed;   // where the program puts it; (-1, -1): centred over the owner
        QPoint opens;
        Border border = Border::None;
    };
    const Case cases[] = {
        {"centred over an owner at the left edge", QRect(area.topLeft(), QSize(300, 200)), QSize(600, 150),
         QPoint(-1, -1), area.topLeft() + QPoint(0, 25)},
        {"centred over an owner at the bottom right corner",
         QRect(area.bottomRight() - QPoint(299, 99), QSize(300, 100)), QSize(400, 300), QPoint(-1, -1),
         area.bottomRight() - QPoint(399, 299)},
        {"placed off the left edge with no owner", QRect(), QSize(200, 100), area.topLeft() + QPoint(-3000, 40),
         area.topLeft() + QPoint(0, 40)},
        {"fixed, larger than the screen", QRect(), area.size() + QSize(100, 100), area.topLeft() + QPoint(50, 50),
         area.topLeft()},
        {"resizable, larger than the screen", QRect(), area.size() + QSize(100, 100), area.topLeft() + QPoint(50, 50),
         area.topLeft(), Border::Sizable},
        {"resizable, higher than the screen", QRect(), QSize(300, area.height() + 40), area.topLeft() + QPoint(50, 50),
         area.topLeft() + QPoint(50, 0), Border::SizableToolWindow},
        {"resizable, placed wholly on the screen", QRect(area.topLeft(), QSize(300, 200)), QSize(100, 100),
         area.topLeft() + QPoint(20, 30), area.topLeft() + QPoint(20, 30), Border::Sizable},
    };
    for (const Case& c : cases) {
        TestForm owner("frmOwner");
        owner.setBorderStyle(forms::BorderStyle::None);
        TestForm form;
        form.setBorderStyle(c.border);
        form.setCentreOnOwner(c.placed == QPoint(-1, -1));
        if (!c.owner.isEmpty()) {
            owner.load();
            owner.window()->setGeometry(c.owner);
            owner.show();
        }
        form.load();
        form.window()->resize(c.window);
        if (c.placed != QPoint(-1, -1))
            form.window()->move(c.placed);
        form.show(c.owner.isEmpty() ? nullptr : &owner);
        forms::DoEvents();
        const QPoint opened = form.window()->frameGeometry().topLeft();
        EXPECT_EQ(std::make_pair(opened.x(), opened.y()), std::make_pair(c.opens.x(), c.opens.y())) << c.name;
        const QSize frameExtra = form.window()->frameGeometry().size() - form.window()->size();
        if (c.border == Border::None)
            EXPECT_EQ(form.window()->size(), c.window) << c.name << ": fixed, not resized";
        else
            EXPECT_EQ(form.window()->frameGeometry().size(), (c.window + frameExtra).boundedTo(area.size())) << c.name;
        form.unload();
        owner.unload();
        forms::testing::flushDeferredDeletes();
    }
}

TEST_F(ServicesTest, HourglassPointerIsSetAndRestored)
{
    forms::Screen::setMousePointer(forms::Screen::PointerHourglass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    forms::Screen::setMousePointer(forms::Screen::PointerHourglass);
    forms::Screen::setMousePointer(forms::Screen::PointerDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one hourglass, however often it was set";
    EXPECT_GT(forms::Screen::width(), 0);
}

class DropForm : public TestForm {
public:
    DropForm() : TestForm("frmDrop") { setAcceptFiles(true); }
    QStringList dropped;
    void OLEDragDrop(const QStringList& files) override { dropped = files; }
};

TEST_F(ServicesTest, FilesDroppedOnAWindowThatAcceptsThemReachTheForm)
{
    DropForm form;
    form.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/data/a.gzd"), QUrl("https://example.org/x"), QUrl::fromLocalFile("/data/s.tvs")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.window(), &drop);
    EXPECT_EQ(form.dropped, (QStringList{"/data/a.gzd", "/data/s.tvs"}));

    TestForm refusing("frmNoDrop");
    refusing.show();
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    refused.ignore();
    QCoreApplication::sendEvent(refusing.window(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

}  // namespace
