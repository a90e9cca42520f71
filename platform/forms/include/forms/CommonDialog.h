#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace forms {

// The shared open, save and colour dialog of a window. Its properties are set
// before each Show call and keep their values between calls.
//
//   Filter       "description|pattern|description|pattern", patterns may hold
//                several masks separated by ";"
//   FileName     in: the proposed name; out: the chosen path, or with
//                AllowMultiSelect and several files: folder, NUL, name, NUL,
//                name ... (one file still gives its full path)
//   Show...      true when the user chose; false when cancelled (cancelled()
//                also says so). With CancelError a cancel is reported the same
//                way: the caller stops.
class CommonDialog {
public:
    QString Filter;
    int FilterIndex = 1;
    QString FileName;
    QString InitDir;
    QString DialogTitle;            // of the open and save dialogs; the colour dialog has its own
    QString DefaultExt;
    bool AllowMultiSelect = false;
    bool OverwritePrompt = false;   // the programs ask themselves
    bool CancelError = false;
    int Flags = 0;
    std::uint32_t Color = 0;        // RGB with red in the low byte

    bool ShowOpen();
    bool ShowSave();
    bool ShowColor();

    bool cancelled() const { return cancelled_; }
    QStringList fileNames() const { return fileNames_; }   // the chosen files, full paths

    // "desc|*.a;*.b|..." as Qt name filters ("desc (*.a *.b)"); a description
    // that already ends with its patterns in brackets shows them once.
    static QStringList qtFilters(const QString& filter);

private:
    bool showFile(bool save);
    void takeFiles(const QStringList& files);

    bool cancelled_ = false;
    QStringList fileNames_;
};

}  // namespace forms
