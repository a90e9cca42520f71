#include "forms/CommonDialog.h"

#include "forms/ModalHook.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace forms {

namespace {

// Patterns as a Qt name filter lists them: separated by single blanks.
QString blankSeparated(QString patterns)
{
    patterns.replace(';', ' ');
    return patterns.simplified();
}

// One entry of the file type list: the description, followed by its patterns
// in brackets. A description that already ends with them in brackets (as most
// do, "Text files (*.txt)") keeps its own, listed with blanks as Qt reads them.
QString nameFilter(const QString& description, const QString& patterns)
{
    const QString wanted = blankSeparated(patterns);
    const qsizetype open = description.lastIndexOf('(');
    if (open >= 0 && description.endsWith(')') &&
        blankSeparated(description.mid(open + 1, description.size() - open - 2)) == wanted)
        return description.left(open + 1) + wanted + ')';
    return description + " (" + wanted + ")";
}

}  // namespace

QStringList CommonDialog::qtFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        result << nameFilter(parts[i].trimmed(), parts[i + 1]);
    return result;
}

bool CommonDialog::ShowOpen()
{
    return showFile(false);
}

bool CommonDialog::ShowSave()
{
    return showFile(true);
}

bool CommonDialog::showFile(bool save)
{
    cancelled_ = false;
    const ModalKind kind = save ? ModalKind::SaveFile : ModalKind::OpenFile;
    QStringList chosen;
    if (auto answer = interceptModal({kind, DialogTitle, FileName, nullptr, 0})) {
        if (!answer->cancelled)
            chosen = answer->files.isEmpty() && !answer->text.isEmpty() ? QStringList{answer->text} : answer->files;
    } else {
        QFileDialog dialog(QApplication::activeWindow(), DialogTitle, InitDir);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile
                                : AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!OverwritePrompt)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QStringList filters = qtFilters(Filter);
        dialog.setNameFilters(filters);
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FilterIndex - 1]);
        if (!DefaultExt.isEmpty())
            dialog.setDefaultSuffix(DefaultExt);
        if (!FileName.isEmpty())
            dialog.selectFile(FileName);
        if (dialog.exec() == QDialog::Accepted) {
            chosen = dialog.selectedFiles();
            FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        }
    }
    if (chosen.isEmpty()) {
        cancelled_ = true;
        return false;
    }
    takeFiles(chosen);
    return true;
}

void CommonDialog::takeFiles(const QStringList& files)
{
    fileNames_.clear();
    for (const QString& file : files)
        fileNames_ << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (fileNames_.size() == 1) {
        FileName = fileNames_.front();
        return;
    }
    // Several files: the folder, then each name, separated by NUL characters.
    QString selection = QDir::toNativeSeparators(QFileInfo(fileNames_.front()).absolutePath());
    for (const QString& file : fileNames_)
        selection += QChar(0) + QFileInfo(file).fileName();
    FileName = selection;
}

bool CommonDialog::ShowColor()
{
    cancelled_ = false;
    // The colour dialog has its own title, as the system's does: DialogTitle is
    // the file dialogs' and would otherwise carry the last file dialog's title.
    if (auto answer = interceptModal({ModalKind::Colour, QString(), {}, nullptr, 0})) {
        if (answer->cancelled) {
            cancelled_ = true;
            return false;
        }
        Color = answer->colour;
        return true;
    }
    const QColor initial(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                         static_cast<int>((Color >> 16) & 0xFF));
    const QColor picked = QColorDialog::getColor(initial, QApplication::activeWindow());
    if (!picked.isValid()) {
        cancelled_ = true;
        return false;
    }
    Color = static_cast<std::uint32_t>(picked.red()) | (static_cast<std::uint32_t>(picked.green()) << 8) |
            (static_cast<std::uint32_t>(picked.blue()) << 16);
    return true;
}

}  // namespace forms
