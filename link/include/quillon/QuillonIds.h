/*
 * Gathers the fixed identifiers of the control's automation surface: the type library, dispatch
 * and event interfaces, control class and property page as compile-time Guid values, the ProgId
 * string, the event dispatch ids and the member dispatch ids. These are constants only, with no
 * state or behaviour, and a changed value changes the identity a host binds to.
 */
#pragma once

#include "automation/Guid.h"

// Identifiers of the Quillon control library, its interfaces and events.
namespace QuillonIds {
constexpr r41::automation::Guid TypeLibrary = r41::automation::Guid::literal("{CC5CC20B-C1D3-424B-8E6D-60650E19BEC5}");
constexpr r41::automation::Guid DispatchInterface =
    r41::automation::Guid::literal("{6E7840E3-1C5D-4928-8D2A-5856EE7E1951}");
constexpr r41::automation::Guid EventInterface =
    r41::automation::Guid::literal("{64658970-1575-4B0C-A7CB-62AA35E64A8B}");
constexpr r41::automation::Guid ControlClass = r41::automation::Guid::literal("{F3E87E97-C215-4211-A47D-042CD63794C9}");
constexpr r41::automation::Guid PropertyPage = r41::automation::Guid::literal("{D3CEA72A-7E57-4C12-98DA-DFFBE832FD87}");
constexpr const char* ProgId = "QUILLON.QuillonCtrl.1";
}  // namespace QuillonIds

// Dispatch ids of the events of _DQuillonEvents.
namespace QuillonEvent {
// Event ids are given one by one rather than by order, so they follow no sequence of meaning:
// Connect is 4, after Disconnect 1.
constexpr int Disconnect = 1;
constexpr int WriteBufferFull = 2;
constexpr int DataReceived = 3;
constexpr int Connect = 4;
constexpr int WriteFailed = 5;
}  // namespace QuillonEvent

// Dispatch ids of the members of _DQuillon.
namespace QuillonDispId {
// Members are numbered implicitly from dblResistance = 1, so each member's position is its
// dispatch id. Inserting or moving one renumbers every later member. The first seventeen are the
// result properties of QuillonProperties.
enum : int {
    dblResistance = 1,
    dblReactance,
    dblConductance,
    dblSusceptance,
    dblImpedance,
    dblPhaseAngle,
    bfPeakValid,
    lResonantPoint,
    dblResonantFrequency,
    dblResonantImpedance,
    dblQFactor,
    dblLower3dBFrequency,
    dblUpper3dBFrequency,
    dblMaxSusceptance,
    dblMinSusceptance,
    dblCapacitance,
    dblCMeasureFreq,
    Close,
    Available,
    Pending,
    WritePurge,
    ReadPurge,
    Open,
    WriteString,
    SetConfiguration,
    ReadString,
    FreeWriteBuffer,
    SetShareAccess,
    EnableDataReceived,
    DisableDataReceived,
    IsOpen,
    GetSerialNumber,
    Scan,
    GetInstance,
    Wait,
    DbgTrace,
    IsPro,
    CalcSeriesXRGB,
    CalcSeriesZ,
    SetExportFileName,
    SetExportedFrom,
    SetExportedData,
    SetGraphTitle,
    SetPenLegend,
    AddExportZData,
    AddExportAData,
    SaveExportFile,
    SetExportSource,
    SetExportFormat,
    AddExportXData,
    InitialiseExportData,
    SetExportHeader,
    CalcSeriesXRGBPeak,
    InitCalcSeriesXRGBPeak,
    CalcPeak,
    CalcSeriesZPeak,
    CalcCapacitance,
    EngineeringScale,
    // AboutBox takes its own fixed negative id, outside the counted run, so it does not shift the
    // others.
    AboutBox = -552,
};
}  // namespace QuillonDispId
// Pins three points of the implicit numbering at compile time (Close 18, IsPro 37,
// EngineeringScale 58), so a reordered or inserted member fails the build instead of silently
// shifting ids.
static_assert(QuillonDispId::Close == 18 && QuillonDispId::IsPro == 37 && QuillonDispId::EngineeringScale == 58);
