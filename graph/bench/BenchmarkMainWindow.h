#pragma once

#include "DeviceLink.h"
#include "DocumentCollection.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "forms/App.h"

#include <memory>

// Start-up as MainModule::Main does it, without the splash and the command
// line: globals, the main window on the given link (the offline link when
// none) loaded and shown, the document collection.
inline std::unique_ptr<frmMain> StartMainWindow(std::unique_ptr<DeviceLink> device = nullptr)
{
    MainModule::gsAppName = MainModule::AppTitle;
    forms::App::setTitle(MainModule::AppTitle);
    MainModule::InitGlobals();
    auto main = std::make_unique<frmMain>();
    if (device)
        main->SetDevice(std::move(device));
    MainModule::gfrmMain = main.get();
    forms::App::setMainForm(main.get());
    main->load();
    MainModule::gcolDocuments = std::make_unique<DocumentCollection>();
    main->show();
    main->setCaption(MainModule::AppTitle);
    forms::DoEvents();
    return main;
}

// The program's end: every document and dialog unloaded with the main window.
inline void StopMainWindow(std::unique_ptr<frmMain>& main)
{
    MainModule::gbfAllowDocumentUnload = true;
    main->unload();
    forms::DoEvents();
    MainModule::gcolDocuments.reset();
    MainModule::gfrmMain = nullptr;
    forms::App::setMainForm(nullptr);
    main.reset();
}
