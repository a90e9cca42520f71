/*
 * Shows where the active document's file lies, and splits its graph's X-axis label into program
 * version, instrument and date, treating that label as a provenance stamp. createControls builds
 * the caption and value rows. ShowDetails then fills the value labels, using SplitStamp for the
 * stamp part. Unsaved documents, and stamps without the expected separators, get fixed placeholder
 * texts instead.
 */
#include "frmFileProperties.h"

#include "DialogRegistry.h"
#include "frmDocument.h"

#include "MainModule.h"
#include "forms/Events.h"
#include "forms/Placement.h"

namespace {

// Placeholders used both as the labels' first texts in createControls and by ShowDetails and
// SplitStamp when a part is missing.
const QString kNotSaved = QStringLiteral("Not yet saved");
const QString kNoDate = QStringLiteral("Not available");
const QString kOldFormat = QStringLiteral("Old graph format");

}  // namespace

frmFileProperties::frmFileProperties() : forms::Form(QStringLiteral("frmFileProperties"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(5925, 2670);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

void frmFileProperties::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("File Properties"));
    // Each row is a caption at the left and a mouse-selectable value label at the same top. The
    // value label is returned so the caller can keep it.
    const auto row = [window](int top, const char* caption, const QString& value) {
        auto* name = new QLabel(QString::fromLatin1(caption), window);
        forms::placeControl(name, 120, top, 1095, 255);
        auto* label = new QLabel(value, window);
        forms::placeControl(label, 1320, top, 4455, 255);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    lblFileName = row(120, "File Name:", QString());
    lblFilePath = row(480, "Path:", kNotSaved);
    lblDate = row(840, "Date:", kNoDate);
    lblVersion = row(1200, "Version:", QString());
    lblInstrument = row(1560, "Instrument:", QString());
    btnOKButton = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(btnOKButton.peek(), 4560, 1920, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(btnOKButton.peek()), [this] { btnOKButton_Click(); });
}

frmFileProperties::StampParts frmFileProperties::SplitStamp(const QString& stamp)
{
    static const QString bar = QStringLiteral(" | ");
    static const QString colon = QStringLiteral(" : ");
    // Worked example: for "Prog 2 | Box : then", p1 is 6 and p2 is 12. The version is left(7) =
    // "Prog 2 ", the instrument is mid(9, 3) = "Box" and the date is mid(15) = "then".
    const qsizetype p1 = stamp.indexOf(bar);
    const qsizetype p2 = stamp.indexOf(colon);
    StampParts parts;
    // The program part keeps the blank before "|".
    parts.version = p1 < 0 ? QString() : stamp.left(p1 + 1);
    // Only a stamp with " | " before " : " has an instrument and a date part.
    if (p1 < 0 || p2 < p1 + bar.size()) {
        // A stamp with no " : " gives p2 of -1, and one whose first " : " lies inside the program
        // part gives a p2 before p1. Both land here, but the version is still kept when " | " was
        // found.
        parts.instrument = kOldFormat;
        parts.date = kNoDate;
        return parts;
    }
    parts.instrument = stamp.mid(p1 + bar.size(), p2 - p1 - bar.size());
    parts.date = stamp.mid(p2 + colon.size());
    return parts;
}

void frmFileProperties::ShowDetails(frmDocument* frmActive)
{
    if (!frmActive)
        return;
    const QString name = frmActive->GetFileName();
    // A document never saved has no name, so both the name and the path show the not-saved
    // placeholder.
    if (name.isEmpty()) {
        lblFilePath->setText(kNotSaved);
        lblFileName->setText(kNotSaved);
    } else {
        lblFilePath->setText(MainModule::GetPathPart(name));
        lblFileName->setText(MainModule::GetFileNamePart(name));
    }
    // The stamp is read from the X-axis label, the same text the data export writes as its source
    // in the header.
    const StampParts parts = SplitStamp(frmActive->sgGraph->TXAxisLabel());
    lblVersion->setText(parts.version);
    lblInstrument->setText(parts.instrument);
    lblDate->setText(parts.date);
}

void frmFileProperties::btnOKButton_Click()
{
    hide();
}

void frmFileProperties::Form_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 27) {
        KeyAscii = 0;
        unload();
    }
}
