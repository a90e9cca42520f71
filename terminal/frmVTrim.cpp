/*
 * Builds a small fixed tool window of three check boxes and two vertical sliders, each sending a
 * console command to the instrument as soon as it is clicked or moved. createControls places the
 * controls and wires each one to its handler. The handlers compose the command text and hand it to
 * Send. Send writes through modMain::g_objDevice, so modMain::Main must have set that pointer
 * before any control is used.
 */
#include "frmVTrim.h"

#include "LogWindow.h"
#include "modMain.h"

#include "quillon/QuillonClient.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "forms/MessageBox.h"
#include "forms/Placement.h"

namespace {

// Where the sliders start: the middle of their range.
constexpr int SliderStart = 128;

}  // namespace

frmVTrim::frmVTrim() : forms::Form(QStringLiteral("frmVTrim"))
{
    setBorderStyle(forms::BorderStyle::FixedToolWindow);
    setDesignSize(3600, 3900);
}

void frmVTrim::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Phase trim"));
    // Puts a box at left 120 with the given top and binds its click to the given member handler;
    // the box is returned so the caller can keep it in its field.
    const auto checkBox = [&](const char* caption, int top, void (frmVTrim::*handler)()) {
        auto* box = new QCheckBox(QString::fromLatin1(caption), window);
        forms::placeControl(box, 120, top, 1500, 300);
        forms::onClick(box, [this, handler] { (this->*handler)(); });
        return box;
    };
    chkLoopBack = checkBox("Loop back", 240, &frmVTrim::chkLoopBack_Click);
    chkAtten = checkBox("-70 dB", 720, &frmVTrim::chkAtten_Click);
    ckhCalDut = checkBox("CALDUT", 1200, &frmVTrim::ckhCalDut_Click);
    for (int index : {0, 1}) {
        auto* label = new QLabel(index == 0 ? QStringLiteral("VREF") : QStringLiteral("VDUT"), window);
        label->setAlignment(Qt::AlignCenter);
        // Index 0 sits at 1800 and index 1 at 2640; each slider below it (2040 and 2880, 240 wide)
        // is centred under its 720-wide label.
        forms::placeControl(label, 1800 + 840 * index, 120, 720, 240);
        lblVREF.setElement(index, label);
        auto* slider = new QSlider(Qt::Vertical, window);
        slider->setRange(0, 255);
        slider->setValue(SliderStart);
        forms::placeControl(slider, 2040 + 840 * index, 420, 240, 3120);
        // The captured index lets one handler serve both sliders: 0 is VREF and 1 is VDUT.
        forms::onChange(slider, [this, index] { sldVTRIM_Scroll(index); });
        sldVTRIM.setElement(index, slider);
    }
}

void frmVTrim::chkLoopBack_Click()
{
    Send(chkLoopBack->isChecked() ? "@loopback 1\r" : "@loopback 0\r");
}

void frmVTrim::chkAtten_Click()
{
    Send(chkAtten->isChecked() ? "@atten 28\r" : "@atten 0\r");
}

void frmVTrim::ckhCalDut_Click()
{
    // A checked box gives "@setcaldut 1 0\r".
    Send("@setcaldut " + std::to_string(ckhCalDut->isChecked() ? 1 : 0) + " 0\r");
}

// The command word alone, then the position, a blank, 0 and CR: the
// instrument sees one line.
void frmVTrim::sldVTRIM_Scroll(int Index)
{
    // Slider 1 at 200 sends "@setvdut " and then "200 0\r".
    Send(Index == 0 ? "@setvref " : "@setvdut ", std::to_string(sldVTRIM[Index]->value()) + " 0\r");
}

void frmVTrim::Send(const std::string& first, const std::string& second)
{
    QuillonClient& device = *modMain::g_objDevice;
    // The short-circuit asks for the buffer's free space only once the link is open; the two parts
    // count together, so "@setvref " plus "128 0\r" needs 15 bytes.
    const bool room = forms::the<LogWindow>().EnsureDeviceOpen() &&
                      device.FreeWriteBuffer() >= static_cast<std::int32_t>(first.size() + second.size());
    // An empty second part is not written; a closed link, too little room or a failed write each
    // show the one message box.
    if (!room || !device.WriteString(first) || (!second.empty() && !device.WriteString(second)))
        forms::MsgBox(QStringLiteral("went tits up"), forms::MsgStyle::OKOnly, modMain::ProgramTitle);
}
