#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

class QLabel;
namespace forms {
class Form;
}

// What the update windows share: the update page's address and the files
// beside it, the update folder, the agent name and the picture column.
namespace UpdateDialogs {

inline const QString DefaultUpdateAddress = QStringLiteral("https://www.morvane.example/updates");

// The largest update file downloaded, or hashed before it is run (an installer).
constexpr qint64 LargestUpdateFile = 256 * 1024 * 1024;

// Makes the update windows (not loaded), so that the about box finds them by
// name ("frmUpdate", "frmSetURL") from the start.
void MakeDialogs();

// The update page's address, "Web"/"URL".
QString UpdateAddress();
// A file beside the page: the address, "/" and the name.
QUrl FileAddress(const QString& name);
// The agent name given to the web server.
QString AgentName();

// The folder update files go to: "Paths"/"UpdateFiles", or the default update
// folder under the user's documents folder when none is set.
QString UpdateFolder();

// The picture at the window's top-left corner, 2280/6120 of its inner width
// wide and its full inner height high.
void PlacePicture(QLabel* picture, forms::Form& window);

}  // namespace UpdateDialogs
