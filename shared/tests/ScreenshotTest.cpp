/*
 * Shows the message box and the folder picker through a modal script, and while each one is open
 * grabs its window into a PNG under the test environment's root, then closes it with a button.
 * Each test then checks that the image was read back, that it is the window's size, and that it
 * has more than 8 distinct colours, so a blank or single-colour grab fails.
 */
#include "SharedFormsTest.h"
#include "frmDirSelect.h"
#include "frmTesmerMessage.h"

#include "forms/Twips.h"
#include "testing/ImageColours.h"
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QImage>

namespace {

// Renders a shown window to a PNG in the test's folder and reads it back.
QImage renderToPng(QWidget* window, const QString& name)
{
    const QString file =
        QString::fromStdString((testing_support::TestEnvironment::root() / name.toStdString()).string());
    // A failed save is recorded but the function still returns. QImage of a missing file is null,
    // which the callers' ASSERT_FALSE(isNull) then catches.
    EXPECT_TRUE(window->grab().save(file, "PNG"));
    return QImage(file);
}

class ScreenshotTest : public SharedFormsTest {
protected:
    forms::testing::ModalScript script;
};

TEST_F(ScreenshotTest, MessageBoxRendersItsIconTextAndButtons)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    QImage image;
    // Runs while the box's modal loop is running, so the grab sees the laid-out box. The click
    // then ends the loop and lets message return.
    script.operate([&](const forms::ModalRequest&) {
        image = renderToPng(box.window(), "message-box.png");
        box.btnCommands[0]->click();
    });
    box.message(nullptr, "File: '/home/u/a.gzd'\r\nAlready exists. Do you want to overwrite it?", 48 + 4, "File Save");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), box.window()->size());
    EXPECT_GT(testing_support::DistinctColours(image), 8);
}

TEST_F(ScreenshotTest, FolderPickerRendersItsListsAndButtons)
{
    // The picker is pointed at a fresh folder with one subfolder, so its lists have something to
    // draw.
    const QString root = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("shot").string());
    QDir(root).mkpath("plots");
    frmDirSelect& picker = forms::the<frmDirSelect>();
    picker.SetPath(root);
    QImage image;
    script.operate([&](const forms::ModalRequest&) {
        image = renderToPng(picker.window(), "folder-picker.png");
        picker.btnOK->click();
    });
    picker.setCaption("Select location for PLOT files");
    picker.showModal();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), picker.window()->size());
    // The picker keeps the same width however its content is laid out.
    EXPECT_DOUBLE_EQ(picker.width(), 6135);
    EXPECT_GT(testing_support::DistinctColours(image), 8);
}

}  // namespace
