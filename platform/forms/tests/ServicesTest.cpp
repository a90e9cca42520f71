/*
 * Checks the services that the forms layer offers programs: the shell, sounds, the clipboard, the
 * documents folder, window placement, the mouse pointer and dropped files. Shell and sound
 * requests pass through a seam that a ServiceRecorder captures while it lives, so most cases check
 * what was asked. One case starts real programs from a descriptor and reads a marker file they
 * write. The clipboard has its own seam, which can be replaced and then restored by setting an
 * empty one. The placement cases check that a stored place or a newly shown window ends up within
 * the primary screen's available area.
 */
#include "TestForm.h"

#include "forms/Placement.h"
#include "forms/Screen.h"
#include "forms/Services.h"
#include "testing/FileText.h"
#include "testing/PumpEvents.h"
#include "testing/TestEnvironment.h"

#include <QFile>

#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QScreen>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

class ServicesTest : public FormsTest {};

TEST_F(ServicesTest, ShellRequestsGoThroughTheSeamAndOnlyWebAddressesOpenAsSuch)
{
    // While the recorder lives, shell requests are recorded in its shell list and answered with
    // its shellResult.
    forms::testing::ServiceRecorder recorder;
    EXPECT_TRUE(forms::shellOpenWebAddress("https://example.org/manual.pdf"));
    // Only web addresses are accepted: a file URL and a javascript URL are refused, and refused
    // addresses never reach the recorder.
    EXPECT_FALSE(forms::shellOpenWebAddress("file:///usr/bin/xterm"));
    EXPECT_FALSE(forms::shellOpenWebAddress("javascript:alert(1)"));
    EXPECT_TRUE(forms::shellOpenDocument("manual.pdf"));
    EXPECT_TRUE(forms::startProgram("pellion", {"-d=0 -i=3 -o=2"}));
    EXPECT_TRUE(forms::startOpenedProgram(7, "/opt/setup", {"--quiet"}));
    recorder.shellResult = false;
    // errno is cleared so the check below sees the value set by the refused start, not one left
    // over.
    errno = 0;
    EXPECT_FALSE(forms::startOpenedProgram(7, "/opt/setup"));
    EXPECT_EQ(errno, ECANCELED) << "a refused start says why";
    // Seven calls give five entries: the two refused addresses were never recorded, but the start
    // that the recorder refused was.
    ASSERT_EQ(recorder.shell.size(), 5u);
    EXPECT_EQ(recorder.shell[0].kind, forms::ShellRequest::Kind::OpenWebAddress);
    // The relative name manual.pdf must reach the seam as an absolute path.
    EXPECT_TRUE(recorder.shell[1].target.startsWith('/')) << "documents open by absolute path";
    EXPECT_EQ(recorder.shell[2].arguments, QStringList{"-d=0 -i=3 -o=2"}) << "arguments stay one list entry";
    EXPECT_EQ(recorder.shell[3].kind, forms::ShellRequest::Kind::StartOpenedProgram);
    EXPECT_EQ(recorder.shell[3].descriptor, 7);
    EXPECT_EQ(recorder.shell[3].target, "/opt/setup");
    EXPECT_EQ(recorder.shell[3].arguments, QStringList{"--quiet"});
}

// A program started from the descriptor its caller opened it at runs that
// very file, for real, whatever has taken its name since: a script (which its
// interpreter reads through the descriptor) and a compiled program, which
// gets its arguments as a list, without a shell, and starts with the
// descriptor closed. A file that cannot be run is not started, and the start
// says why: one that is not executable, one open for writing.
TEST_F(ServicesTest, AnOpenedProgramIsStartedFromItsOwnFile)
{
    enum class Program { Script, Compiled };
    enum class Then { Renamed, NotExecutable, OpenForWriting };
    struct Case {
        const char* what;
        Program program;
        Then then;   // what is done to the file or its name once it is opened
        // The errno expected after the start, or 0 when the program must start.
        int error;   // what the start says: 0 when it started
    };
    const Case cases[] = {
        {"a script whose name another script took after it was opened", Program::Script, Then::Renamed, 0},
        {"a compiled program whose name another program took after it was opened", Program::Compiled,
         Then::Renamed, 0},
        {"a script that is not executable", Program::Script, Then::NotExecutable, EACCES},
        {"a script open for writing", Program::Script, Then::OpenForWriting, ETXTBSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so a marker left by one case cannot satisfy the next.
        const fs::path folder = testing_support::TestEnvironment::makeTempDir("start");
        const fs::path marker = folder / "marker";
        const fs::path program = folder / "program";
        const fs::path other = folder / "other";
        // What ran writes a line that tells which file it is (a script its
        // word, a compiled program its file's inode) and then the targets of
        // its open descriptors into the marker, whole once it is there.
        const std::string part = "'" + marker.string() + ".part'";
        // Lists the target of each descriptor open in the running shell, read from /proc, so the
        // test can see whether the caller's descriptor was passed on.
        const std::string descriptors = "for f in /proc/$$/fd/*; do readlink \"$f\"; done >>" + part + "; mv " +
                                        part + " '" + marker.string() + "'";
        QStringList arguments;
        if (c.program == Program::Script) {
            // The two scripts differ only in the word they echo, so once other is renamed over
            // program's name, the marker's first line tells which file ran.
            for (const auto& [file, word] : {std::pair{program, "opened"}, std::pair{other, "renamed"}})
                std::ofstream(file) << "#!/bin/sh\necho " << word << " >" << part << "\n" << descriptors << "\n";
        } else {
            // Two copies of the same shell with different inodes; the compiled case writes its own
            // executable's inode, which is compared with the opened file's below.
            fs::copy_file("/bin/sh", program);
            fs::copy_file("/bin/sh", other);
            arguments = {"-c", QString::fromStdString("stat -L -c %i /proc/$$/exe >" + part + "; " + descriptors)};
        }
        // Only the NotExecutable case leaves program without execute permission.
        ASSERT_EQ(::chmod(program.c_str(), c.then == Then::NotExecutable ? 0644 : 0755), 0);
        ASSERT_EQ(::chmod(other.c_str(), 0755), 0);
        // Opened before any change, so the descriptor keeps referring to the original file after
        // the rename replaces its name.
        const int opened = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(opened, 0);
        // The inode of the file as opened, which the compiled case must report having run.
        struct stat openedFile {};
        ASSERT_EQ(::fstat(opened, &openedFile), 0);
        std::optional<int> writer;
        if (c.then == Then::Renamed)
            fs::rename(other, program);
        else if (c.then == Then::OpenForWriting)
            writer = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);

        errno = 0;
        const bool started = forms::startOpenedProgram(opened, QString::fromStdString(program.string()), arguments);
        // errno is read only when the start failed; a started program counts as 0.
        const int error = started ? 0 : errno;
        ::close(opened);
        if (writer)
            ::close(*writer);

        EXPECT_EQ(error, c.error) << std::strerror(error);
        if (started) {
            // Waits up to 30 seconds for the finished marker, pumping events in the meantime.
            EXPECT_TRUE(testing_support::PumpUntil([&] { return fs::exists(marker); }, std::chrono::seconds(30)));
        }
        const std::string written = testing_support::ReadFile(marker);
        // A script must report opened, proving the file renamed in did not run; a compiled program
        // must report the opened file's inode; nothing started leaves an empty expected line.
        const std::string ran = !started ? "" : c.program == Program::Script ? "opened"
                                                                              : std::to_string(openedFile.st_ino);
        EXPECT_EQ(written.substr(0, written.find('\n')), ran) << "what ran";
        if (c.program == Program::Compiled) {
            // The program's path must be absent from the listed descriptor targets; this is
            // checked only for the compiled case, whose shell does not read through the
            // descriptor.
            EXPECT_EQ(written.find(program.string()), std::string::npos) << "the descriptor was left open in it";
        }
    }
}

TEST_F(ServicesTest, SoundsAreRecordedBySeam)
{
    forms::testing::ServiceRecorder recorder;
    // The sound name reaches the recorder exactly as given.
    forms::playSystemSound("SystemHand");
    EXPECT_EQ(recorder.sounds, std::vector<QString>{"SystemHand"});
}

TEST_F(ServicesTest, ClipboardTextRoundTripsAndDocumentsFolderIsUnderHome)
{
    // The tab and the CR LF survive the round trip unchanged.
    forms::setClipboardText("1\t2\r\n");
    EXPECT_EQ(forms::clipboardText(), "1\t2\r\n");
    EXPECT_TRUE(forms::documentsFolder().startsWith(qEnvironmentVariable("HOME")));
}

TEST_F(ServicesTest, ClipboardTextIsReadUpToALimitAndTheSeamCanLoseWrites)
{
    // With a limit, text longer than the limit gives nullopt: five characters fit a limit of 5 but
    // not a limit of 4.
    forms::setClipboardText("12345");
    EXPECT_EQ(forms::clipboardText(5), "12345");
    EXPECT_EQ(forms::clipboardText(4), std::nullopt);

    // This seam's reader always gives kept and its writer drops the text, so writing lost then
    // reads kept.
    forms::setClipboardSeam({[] { return QString("kept"); }, [](const QString&) {}});
    forms::setClipboardText("lost");
    EXPECT_EQ(forms::clipboardText(), "kept");
    // An empty seam restores the real clipboard, which still holds 12345 from before the seam was
    // set.
    forms::setClipboardSeam({});
    EXPECT_EQ(forms::clipboardText(), "12345");
}

TEST_F(ServicesTest, DocumentsFolderThatCannotBeMadeGivesNone)
{
    // HOME is saved so it can be restored right after the call.
    const QByteArray home = qgetenv("HOME");
    const QString blocked = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("home").string());
    // A plain file named Documents stands where the folder would go, so the folder cannot be made.
    QFile file(blocked + "/Documents");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("HOME", blocked.toLocal8Bit());
    const QString folder = forms::documentsFolder();
    // HOME is restored before the check, so a failed expectation does not leave it changed for
    // later tests.
    qputenv("HOME", home);
    EXPECT_EQ(folder, "");
}

TEST_F(ServicesTest, APlaceOffEveryScreenIsBroughtBack)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QRect stored;
    };
    // Three stored places: far off at the top left, beyond the right edge, and three times the
    // screen's width; each must be brought wholly into the area.
    const Case cases[] = {{QRect(-16384, -16384, 300, 200)}, {QRect(area.right() + 500, 10, 300, 200)},
                          {QRect(10, 10, area.width() * 3, 200)}};
    for (const Case& c : cases) {
        const QRect placed = forms::visibleOnScreen(c.stored);
        EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y();
    }
    // A place already inside the area comes back unchanged.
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
    // In the first case, centring a 600 wide window over a 300 wide owner at the left edge puts it
    // 150 pixels left of the area, so it is moved in to x 0; its height of 150 under the owner's
    // 200 gives y 25. In the second, a 400 x 300 window at the bottom right corner is pushed in
    // until its bottom right meets the area's.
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
        // Centring is asked for only when the case has no placed point; otherwise the move below
        // places the window.
        form.setCentreOnOwner(c.placed == QPoint(-1, -1));
        // The owner is loaded and shown only when the case has one; otherwise show gets nullptr.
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
        // The frame's top left, decorations included, is the point compared with where the window
        // should open.
        const QPoint opened = form.window()->frameGeometry().topLeft();
        EXPECT_EQ(std::make_pair(opened.x(), opened.y()), std::make_pair(c.opens.x(), c.opens.y())) << c.name;
        // frameExtra is the size of the decorations; a resizable window's frame must be its size
        // plus these, capped at the area's size, so the case higher than the screen keeps its
        // width and loses height.
        const QSize frameExtra = form.window()->frameGeometry().size() - form.window()->size();
        // A window with no border is fixed: its size stays as given even when larger than the
        // screen.
        if (c.border == Border::None)
            EXPECT_EQ(form.window()->size(), c.window) << c.name << ": fixed, not resized";
        else
            EXPECT_EQ(form.window()->frameGeometry().size(), (c.window + frameExtra).boundedTo(area.size())) << c.name;
        form.unload();
        owner.unload();
        // Deferred deletions are flushed each time round, so each case starts with none pending.
        forms::testing::flushDeferredDeletes();
    }
}

TEST_F(ServicesTest, HourglassPointerIsSetAndRestored)
{
    // Setting the hourglass twice and then the default once leaves no override cursor, so repeated
    // settings do not stack.
    forms::Screen::setMousePointer(forms::Screen::PointerHourglass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    forms::Screen::setMousePointer(forms::Screen::PointerHourglass);
    forms::Screen::setMousePointer(forms::Screen::PointerDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one hourglass, however often it was set";
    EXPECT_GT(forms::Screen::width(), 0);
}

// Accepts dropped files and keeps the last list handed to OLEDragDrop.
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
    // Two local files and a web address; only the local paths may reach the form, in their order.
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
    // The event is ignored before sending, so it is still unaccepted afterwards only if the
    // refusing window did not accept it.
    refused.ignore();
    QCoreApplication::sendEvent(refusing.window(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

}  // namespace
