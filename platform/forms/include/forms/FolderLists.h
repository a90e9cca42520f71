#pragma once

#include <QListWidget>
#include <QString>

#include <functional>

namespace forms {

// The folder list control: the chosen folder with its ancestors from the root
// above it and its sub-folders below. Opening an entry (double click or
// Enter) makes it the chosen folder. Setting a folder that does not exist
// changes nothing and returns false.
class DirListBox : public QListWidget {
public:
    explicit DirListBox(QWidget* parent = nullptr);

    QString path() const { return path_; }
    bool setPath(const QString& path);
    void refresh();

    std::function<void()> Change;   // raised when the chosen folder changes

private:
    void rebuild();
    QString path_;
};

// The file list control: the files (not folders) of one folder.
class FileListBox : public QListWidget {
public:
    explicit FileListBox(QWidget* parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString& path);
    void refresh();

private:
    QString path_;
};

}  // namespace forms
