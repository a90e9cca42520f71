/*
 * Shared fixtures for the forms tests. TestForm is a form with a line edit and a button that logs
 * each event it receives and lets a test cancel unloading or change a key press. FormsTest ends
 * each test by unloading all forms, destroying them, then flushing deferred deletes, in that
 * order.
 */
#pragma once

#include "forms/App.h"
#include "forms/ControlArray.h"
#include "forms/Form.h"
#include "forms/testing/ModalScript.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

// A small form that records what happens to it.
class TestForm : public forms::Form {
public:
    explicit TestForm(const QString& name = "frmTest") : Form(name) {}

    forms::Ctl<QLineEdit> txtValue{this};
    forms::Ctl<QPushButton> cmdGo{this};

    QStringList log;
    int field = 0;                    // a form field: survives unload
    bool cancelQueryUnload = false;
    bool cancelUnload = false;
    std::function<void()> onGo;       // what cmdGo's click does

    void Form_KeyPress(int& keyAscii) override
    {
        log << QString("KeyPress %1").arg(keyAscii);
        // The key is changed through the reference: '*' is swallowed by setting it to 0 and 'a'
        // becomes 'b', so tests can see that a handler's change is honoured.
        if (keyAscii == '*')
            keyAscii = 0;
        else if (keyAscii == 'a')
            keyAscii = 'b';
    }
    void Form_KeyDown(int& keyCode, int shift) override { log << QString("KeyDown %1 %2").arg(keyCode).arg(shift); }

protected:
    void createControls(QWidget* window) override
    {
        log << "createControls";
        txtValue = new QLineEdit(window);
        cmdGo = new QPushButton("Go", window);
        // The window is the connection's context, so the handler goes when the window is
        // destroyed; onGo is checked on each click, so it can be set after loading.
        QObject::connect(cmdGo.peek(), &QPushButton::clicked, window, [this] {
            if (onGo)
                onGo();
        });
    }
    void Form_Load() override { log << "Load"; }
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override
    {
        log << QString("QueryUnload %1").arg(static_cast<int>(mode));
        // cancel is set from the field on each call, so a test sets cancelQueryUnload to keep the
        // form loaded.
        cancel = cancelQueryUnload;
    }
    void Form_Unload(bool& cancel) override
    {
        log << "Unload";
        cancel = cancelUnload;
    }
};

// Every test leaves no form loaded and no widget waiting to be destroyed.
class FormsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Unloading runs first so the forms' unload events happen while they still exist;
        // destroying and flushing deferred deletes follow, so no widget is left for the next test.
        forms::unloadAllForms();
        forms::destroyAllForms();
        forms::testing::flushDeferredDeletes();
    }
};
