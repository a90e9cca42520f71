#pragma once

#include "ChartImageFile.h"

#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <cstdint>

class frmDocument;

// The Export Graph dialog: the active document's pens as a data export text
// file, written by the link control, or its graph as a JPEG, Windows metafile
// or bitmap image, written by the chart. ExportFile and ExportTextFile also
// serve the instrument's script requests without the dialog being shown.
class frmExportData : public forms::Form {
public:
    frmExportData();

    // Paints the pen swatches with the active document's pen colours.
    void UpdateDialog();
    // Writes the active document's graph as an image of the chosen size.
    // l_strFileName is given the format's extension in place of its own. A
    // file that cannot be written is reported; true when it was written.
    bool ExportFile(QString& l_strFileName, std::int16_t iExportFormat, bool bfCheckOverWrite);
    // Writes one pen (0 to 9) or all pens (10) of the active document as a
    // text file through the link control. bfSubset, bfPhase and iPrecision
    // have no effect. A file that cannot be written is reported; true when it
    // was written.
    bool ExportTextFile(const QString& strFileName, bool bfSubset, bool bfPhase, std::int16_t iPenIndex,
                        std::int16_t iPrecision, bool bfHeader, bool bfComma, bool bfUnix);
    // Hands the points of one pen (0 to 9) to the link control.
    void ExportSubset(std::int32_t lSubset);

    forms::Ctl<QTabWidget> SSTab1{this};
    forms::ControlArray<QRadioButton> optPenSelect{this};
    forms::ControlArray<QLabel> lblColour{this};
    forms::ControlArray<QLabel> lblPen1{this};
    forms::Ctl<QRadioButton> optTABDelimited{this};
    forms::Ctl<QRadioButton> optCommaDelimted{this};
    forms::Ctl<QCheckBox> chkUnix{this};
    forms::Ctl<QCheckBox> chkIncludeHeader{this};
    forms::Ctl<QComboBox> combFormat{this};
    forms::Ctl<QLabel> lblResolution{this};
    forms::Ctl<QComboBox> combResolution{this};
    forms::Ctl<QSlider> sldXRatio{this};
    forms::Ctl<QSlider> sldYRatio{this};
    forms::Ctl<QPushButton> cmdCancel{this};
    forms::Ctl<QPushButton> btnSaveImage{this};

    void btnSaveImage_Click();
    void cmdCancel_Click();
    void combFormat_Click();
    void chkIncludeHeader_Click();
    void chkUnix_Click();
    void optCommaDelimted_Click();
    void optTABDelimited_Click();
    void Form_KeyPress(int& KeyAscii) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

private:
    ChartImageFile::Choices ImageChoices()
    {
        return {combFormat.get(), combResolution.get(), sldXRatio.get(), sldYRatio.get()};
    }
    void CreateDataTab(QWidget* page);
    void CreateImageTab(QWidget* page);
    void SaveImageAs();
    void SaveTextAs();
    bool ExportSelectedPens(const QString& file);
    void StoreTabDelimited();
};
