/*
 * Test fixtures for the terminal's log window. PellionFixture gives each test fresh settings and
 * reset program globals, and afterwards tears down every form and the link device. PellionTest
 * adds a fake link control. A test calls Start to run the program's main routine, then drives the
 * window through its menu handlers, typed keys and scripted modal answers, pumping events so that
 * posted link events arrive.
 */
#pragma once

#include "FakeQuillonCtrl.h"
#include "LogWindow.h"
#include "frmSendFile.h"
#include "modMain.h"

#include "MainModule.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Keys.h"
#include "forms/testing/ModalScript.h"
#include "testing/PumpEvents.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

// The terminal's window with fresh settings for each test; the link control
// is made by the test.
class PellionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleting both programs' settings files keeps stored paths and options from an earlier
        // test out of this one.
        std::filesystem::remove(r41::SettingsStore::fileFor(modMain::ProgramTitle.toStdString()));
        std::filesystem::remove(r41::SettingsStore::fileFor(MainModule::AppTitle.toStdString()));
        modMain::gbfEndsProgram = false;
        modMain::g_fOptionsGiven = false;
        LogWindow& log = Window();
        // The window's instance and in/out indexes start at zero in every test, whatever an
        // earlier test left in them.
        log.g_iInstance = log.g_iInIndex = log.g_iOutIndex = 0;
    }

    void TearDown() override
    {
        // Forms are destroyed and their deferred deletions run before the link device is destroyed
        // and the global device pointer is cleared.
        forms::destroyAllForms();
        forms::testing::flushDeferredDeletes();
        Window().Device().Destroy();
        modMain::g_objDevice = nullptr;
    }

    static LogWindow& Window() { return forms::the<LogWindow>(); }
    static frmSendFile& SendDialog() { return forms::the<frmSendFile>(); }

    // The program's start with this command-line text.
    void Start(const QString& commandLine = {})
    {
        // An empty text gives no arguments at all, not one empty argument.
        modMain::Main(commandLine.isEmpty() ? QStringList() : QStringList{commandLine});
    }

    QString Console() { return Window().EdtConsole->text(); }

    void Type(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        forms::sendKey(Window().EdtConsole.get(), qtKey, modifiers, text);
    }

    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        // Returns whether done became true before the limit ran out.
        return testing_support::PumpUntil(done, limit);
    }

    // Handles events for a while.
    static void Pump(std::chrono::milliseconds time) { PumpUntil([] { return false; }, time); }

    static std::filesystem::path WriteFile(const std::string& name, const std::string& bytes)
    {
        const auto path = testing_support::TestEnvironment::makeTempDir("pellion") / name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    r41::SettingsStore ProgramSettings() const { return modMain::ProgramSettings(); }

    forms::testing::ModalScript script;
};

// The window on a fake link control with one instrument, "R41-00001" at
// instance 0, unless the test says otherwise before Start.
class PellionTest : public PellionFixture {
protected:
    void SetUp() override
    {
        PellionFixture::SetUp();
        // The raw pointer is taken before ownership moves into the window's device. It stays
        // usable until TearDown destroys that device.
        auto fake = std::make_unique<FakeQuillonCtrl>();
        link = fake.get();
        link->instruments = {{0, "R41-00001"}};
        // An ASSERT here stops the test before its body runs if the control cannot be created.
        ASSERT_TRUE(r41::automation::succeeded(Window().Device().Create(std::move(fake))));
    }

    FakeQuillonCtrl* link = nullptr;
};
