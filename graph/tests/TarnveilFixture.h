#pragma once

#include "DocumentCollection.h"
#include "FakeDeviceLink.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "common/SettingsStore.h"
#include "forms/testing/ModalScript.h"

#include <gtest/gtest.h>

#include <memory>

// A loaded main window over a fake link, with the file folders set in the
// test's own settings, no splash and no instrument prompt. Documents made in
// a test are closed without questions at its end.
class TarnveilFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new document of a kind, as File > New makes it for that kind.
    frmDocument* NewDocument(std::int16_t testType);
    r41::SettingsStore AppSettings() const { return r41::SettingsStore("Tarnveil"); }
    // A fresh folder for files of one test.
    QString TempFolder(const char* prefix) const;
    // Loads the main window (SetUp does this unless loadInSetUp is false).
    void LoadMainWindow();

    bool loadInSetUp = true;
    std::unique_ptr<frmMain> main;
    FakeDeviceLink* device = nullptr;
    forms::testing::ServiceRecorder services;
};
