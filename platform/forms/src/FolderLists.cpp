/*
 * DirListBox lists the ancestors of its chosen folder from the root down, each one indented a step
 * deeper, followed by that folder's subfolders one step deeper still. Each item keeps its full
 * path under PathRole, and activating an item chooses that path. FileListBox lists the plain file
 * names in its folder, sorted without regard to case.
 */
#include "forms/FolderLists.h"

#include <QDir>
#include <QFileInfo>

namespace forms {
namespace {

constexpr int PathRole = Qt::UserRole;

void addEntry(QListWidget* list, const QString& label, const QString& path, int depth)
{
    // Two blanks of indent per depth level.
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + label, list);
    item->setData(PathRole, path);
}

}  // namespace

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent)
{
    path_ = QDir::currentPath();
    rebuild();
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { setPath(item->data(PathRole).toString()); });
}

// An empty or non-folder path is refused and changes nothing. A valid one always rebuilds the
// list, but Change is raised only when the cleaned absolute path differs from the last one.
bool DirListBox::setPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QString chosen = QDir::cleanPath(info.absoluteFilePath());
    const bool changed = chosen != path_;
    path_ = chosen;
    rebuild();
    if (changed && Change)
        Change();
    return true;
}

void DirListBox::refresh()
{
    rebuild();
}

void DirListBox::rebuild()
{
    clear();
    // Ancestors from the root down to the chosen folder.
    QStringList chain;
    // Climbs until the root or a failed cdUp. Example: /usr/share gives the chain "/", "/usr",
    // "/usr/share".
    for (QDir dir(path_);; ) {
        chain.prepend(dir.absolutePath());
        if (dir.isRoot() || !dir.cdUp())
            break;
    }
    int depth = 0;
    for (const QString& folder : chain) {
        const QString name = QDir(folder).isRoot() ? folder : QFileInfo(folder).fileName();
        addEntry(this, name, folder, depth++);
    }
    // Selects the chosen folder, the last ancestor, before its subfolders are added below it;
    // those take the depth after the loop, one deeper.
    setCurrentRow(count() - 1);
    const QFileInfoList subfolders =
        QDir(path_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& sub : subfolders)
        addEntry(this, sub.fileName(), sub.absoluteFilePath(), depth);
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {}

void FileListBox::setPath(const QString& path)
{
    path_ = path;
    refresh();
}

void FileListBox::refresh()
{
    clear();
    // An empty path leaves the list empty rather than listing the current directory.
    if (path_.isEmpty())
        return;
    const QStringList files = QDir(path_).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    addItems(files);
}

}  // namespace forms
