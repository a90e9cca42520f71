#pragma once

#include "common/SettingsStore.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <initializer_list>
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
        r41::SettingsStore settings("Tarnveil");
        for (const char* key : {"PlotFiles", "ExportFiles", "UpdateFiles", "ScriptFiles"})
            settings.set("Paths", key, (folder.path() + "/" + key).toStdString());
        settings.set("Prompts", "SplashScreen", "0");
        for (const auto& [key, value] : prompts)
            settings.set("Prompts", key, value);
        ready = true;
    }
    return folder;
}
