#pragma once

#include "DocumentCollection.h"
#include "FakeDeviceLink.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "common/SettingsStore.h"
#include "forms/testing/ModalScript.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

// After the main window's unload: every form goes, and the program forgets its
// main window and documents.
void ForgetProgramWindows();

// Saves a picture for people to look at, as `name` in the build tree's
// tarnveil-screenshots folder (testing/KeptFiles.h): the test's own copy, to
// be read back; empty when it could not be saved.
QString KeepScreenshot(const QImage& picture, const QString& name);

// A loaded main window over a fake link, with the file folders set in the
// test's own settings, no splash and no instrument prompt. Documents made in
// a test are closed without questions at its end.
class TarnveilFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new document of a kind, as File > New makes it for that kind.
    frmDocument* NewDocument(std::int16_t testType);
    // A piezo resonator (a series R-L-C branch beside its plate capacitance)
    // swept over points from 20 kHz to 200 kHz into a pen of an impedance
    // document, which becomes the current pen.
    static void FillPiezoPen(frmDocument* doc, int pen, int points, double capacitanceScale);
    r41::SettingsStore AppSettings() const { return r41::SettingsStore("Tarnveil"); }
    // A fresh folder for files of one test.
    QString TempFolder(const char* prefix) const;
    // The main window not maximised, at the size it first takes then (10000 x
    // 8000 twips): the smallest a user meets.
    void MainAtFirstSize();
    // An empty manual file in a fresh folder, named by the setting Paths/Manual.
    QString StoredManual();
    // Loads the main window (SetUp does this unless loadInSetUp is false).
    void LoadMainWindow();

    bool loadInSetUp = true;
    std::unique_ptr<frmMain> main;
    FakeDeviceLink* device = nullptr;
    forms::testing::ServiceRecorder services;
};
