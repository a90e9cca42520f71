#pragma once

#include "TestForm.h"

#include "forms/MdiFrame.h"

// A multiple-document frame that records its own unload, and a child form of it.
class Frame : public forms::MdiFrame {
public:
    Frame() : MdiFrame("frmFrame") {}
    QStringList log;

protected:
    void createControls(QWidget*) override {}
    void Form_QueryUnload(bool&, forms::UnloadMode) override { log << "frame QueryUnload"; }
    void Form_Unload(bool&) override { log << "frame Unload"; }
};

class Child : public TestForm {
public:
    Child(Frame& frame, const QString& name) : TestForm(name) { setMdiChild(&frame); }
};
