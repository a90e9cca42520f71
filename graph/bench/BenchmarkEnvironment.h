#pragma once

#include "common/SettingsStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <initializer_list>
#include <string>
#include <utility>

// The private folder of a Tarnveil benchmark: an offscreen platform, settings and
// runtime folders of its own, the file folders set and no splash window. Extra
// Prompts settings are written the first time only.
inline QTemporaryDir& BenchmarkEnvironment(std::initializer_list<std::pair<const char*, const char*>> prompts = {})
{
    static QTemporaryDir folder;
    static bool ready = false;
    if (!ready) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("R41_CONFIG_HOME", folder.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
        r41::SettingsStore::Values values = {{"Prompts", "SplashScreen", "0"}};
        for (const char* key : {"PlotFiles", "ExportFiles", "UpdateFiles", "ScriptFiles"})
            values.push_back({"Paths", key, (folder.path() + "/" + key).toStdString()});
        for (const auto& [key, value] : prompts)
            values.push_back({"Prompts", key, value});
        r41::SettingsStore("Tarnveil").setAll(values);
        ready = true;
    }
    return folder;
}

// The benchmark's application, made once after its environment and left to the
// end of the process: Qt's devices must not outlive it in exit handlers.
inline QApplication& BenchmarkApplication(const char* programName)
{
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
