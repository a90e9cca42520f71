#pragma once

#include "ChartImageFile.h"

#include "forms/Form.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cstdint>

// "Export Image": writes the admittance loop chart to a JPEG, Windows
// metafile or bitmap file, in one of six square sizes stretched by a width
// and a height percentage. The choices are kept in the settings section
// GBExportImage from one loading of the dialog to the next.
class frmExportImage : public forms::Form {
public:
    frmExportImage();

    forms::Ctl<QComboBox> combFormat{this};
    forms::Ctl<QLabel> lblResolution{this};
    forms::Ctl<QComboBox> combResolution{this};
    forms::Ctl<QSlider> sldXRatio{this};
    forms::Ctl<QSlider> sldYRatio{this};
    forms::Ctl<QPushButton> cmdSave{this};
    forms::Ctl<QPushButton> cmdCancel{this};

    // Writes the loop chart to the file in the format (ImageExportFormat),
    // with the size the dialog shows. The name's file-name part is cut before
    // its first "." and the format's extension appended; the caller's variable
    // holds the final name afterwards. With bfCheckOverWrite an existing file
    // is overwritten only when the user agrees. True when the file was
    // written; a file the chart cannot write is reported with its path.
    bool ExportFile(QString& l_strFileName, std::int16_t iExportFormat, bool bfCheckOverWrite);

    void combFormat_Click();
    void cmdSave_Click();
    void cmdCancel_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

private:
    void SaveImageAs();
    ChartImageFile::Choices ImageChoices()
    {
        return {combFormat.get(), combResolution.get(), sldXRatio.get(), sldYRatio.get()};
    }
};
