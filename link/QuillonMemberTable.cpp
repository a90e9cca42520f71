// The dispatch interface _DQuillon: every member by its dispatch id.
#include "quillon/CQuillonCtrl.h"

namespace {

using namespace r41::automation;
using C = CQuillonCtrl;

// Properties 1 to 17 live in the control's result record: a get reads the
// field, a put only stores it. bfPeakValid, a bool, is a Bool (True -1) at the host.
template <typename Field>
MemberGroup<C> ResultProperty(DispId id, const char* name, Field QuillonProperties::*field)
{
    // One template builds both accessors for any of the result fields; the description's value
    // type comes from VariantTraits of the field's type, so long, double and bool fields each
    // report their own.
    Member<C> get;
    get.description = {id, name, InvokeKind::PropertyGet, {}, VariantTraits<Field>::type};
    // The lambda holds only the member pointer and reads through self.Properties() at call time,
    // so a get sees whatever the last calculation or put left there. A null result pointer is
    // tolerated: nothing is written and the call still reports success.
    get.handler = [field](C& self, std::span<const Variant>, Variant* result) {
        if (result)
            *result = Variant(self.Properties().*field);
        return kOk;
    };
    Member<C> put;
    // The put shares the id and name of the get; only the invoke kind tells them apart. It
    // declares one parameter of the field's type and no result.
    put.description = {id, name, InvokeKind::PropertyPut, {VariantTraits<Field>::type}, VarType::Empty};
    put.handler = [field](C& self, std::span<const Variant> args, Variant*) {
        // args[0] is read with no count check here, so a put must arrive with exactly the one
        // declared argument; VariantTraits converts the host's Variant to the field's type.
        self.Properties().*field = VariantTraits<Field>::from(args[0]);
        return kOk;
    };
    // Getter and putter go in one group so the table holds both under the same id.
    return MemberGroup<C>(std::vector<Member<C>>{std::move(get), std::move(put)});
}

}  // namespace

// The table is a function-local static, built once on the first call and shared by every control
// instance; C++ guarantees that first build happens once even with concurrent callers.
const MemberTable<CQuillonCtrl>& CQuillonCtrl::memberTable()
{
    namespace id = QuillonDispId;
    using P = QuillonProperties;
    // The seventeen result properties come first and are built by ResultProperty, so a host
    // writing, say, dblQFactor replaces the stored value without any recalculation; each method
    // entry binds a dispatch id and name to a CQuillonCtrl member function, and a new interface
    // member needs an entry here with its id.
    static const MemberTable<C> table{
        ResultProperty(id::dblResistance, "dblResistance", &P::dblResistance),
        ResultProperty(id::dblReactance, "dblReactance", &P::dblReactance),
        ResultProperty(id::dblConductance, "dblConductance", &P::dblConductance),
        ResultProperty(id::dblSusceptance, "dblSusceptance", &P::dblSusceptance),
        ResultProperty(id::dblImpedance, "dblImpedance", &P::dblImpedance),
        ResultProperty(id::dblPhaseAngle, "dblPhaseAngle", &P::dblPhaseAngle),
        ResultProperty(id::bfPeakValid, "bfPeakValid", &P::bfPeakValid),
        ResultProperty(id::lResonantPoint, "lResonantPoint", &P::lResonantPoint),
        ResultProperty(id::dblResonantFrequency, "dblResonantFrequency", &P::dblResonantFrequency),
        ResultProperty(id::dblResonantImpedance, "dblResonantImpedance", &P::dblResonantImpedance),
        ResultProperty(id::dblQFactor, "dblQFactor", &P::dblQFactor),
        ResultProperty(id::dblLower3dBFrequency, "dblLower3dBFrequency", &P::dblLower3dBFrequency),
        ResultProperty(id::dblUpper3dBFrequency, "dblUpper3dBFrequency", &P::dblUpper3dBFrequency),
        ResultProperty(id::dblMaxSusceptance, "dblMaxSusceptance", &P::dblMaxSusceptance),
        ResultProperty(id::dblMinSusceptance, "dblMinSusceptance", &P::dblMinSusceptance),
        ResultProperty(id::dblCapacitance, "dblCapacitance", &P::dblCapacitance),
        ResultProperty(id::dblCMeasureFreq, "dblCMeasureFreq", &P::dblCMeasureFreq),
        method(id::Close, "Close", &C::Close),
        method(id::Available, "Available", &C::Available),
        method(id::Pending, "Pending", &C::Pending),
        method(id::WritePurge, "WritePurge", &C::WritePurge),
        method(id::ReadPurge, "ReadPurge", &C::ReadPurge),
        method(id::Open, "Open", &C::Open),
        method(id::WriteString, "WriteString", &C::WriteString),
        method(id::SetConfiguration, "SetConfiguration", &C::SetConfiguration),
        method(id::ReadString, "ReadString", &C::ReadString),
        method(id::FreeWriteBuffer, "FreeWriteBuffer", &C::FreeWriteBuffer),
        method(id::SetShareAccess, "SetShareAccess", &C::SetShareAccess),
        method(id::EnableDataReceived, "EnableDataReceived", &C::EnableDataReceived),
        method(id::DisableDataReceived, "DisableDataReceived", &C::DisableDataReceived),
        method(id::IsOpen, "IsOpen", &C::IsOpen),
        method(id::GetSerialNumber, "GetSerialNumber", &C::GetSerialNumber),
        method(id::Scan, "Scan", &C::Scan),
        method(id::GetInstance, "GetInstance", &C::GetInstance),
        method(id::Wait, "Wait", &C::Wait),
        method(id::DbgTrace, "DbgTrace", &C::DbgTrace),
        method(id::IsPro, "IsPro", &C::IsPro),
        method(id::CalcSeriesXRGB, "CalcSeriesXRGB", &C::CalcSeriesXRGB),
        method(id::CalcSeriesZ, "CalcSeriesZ", &C::CalcSeriesZ),
        method(id::SetExportFileName, "SetExportFileName", &C::SetExportFileName),
        method(id::SetExportedFrom, "SetExportedFrom", &C::SetExportedFrom),
        method(id::SetExportedData, "SetExportedData", &C::SetExportedData),
        method(id::SetGraphTitle, "SetGraphTitle", &C::SetGraphTitle),
        method(id::SetPenLegend, "SetPenLegend", &C::SetPenLegend),
        method(id::AddExportZData, "AddExportZData", &C::AddExportZData),
        method(id::AddExportAData, "AddExportAData", &C::AddExportAData),
        method(id::SaveExportFile, "SaveExportFile", &C::SaveExportFile),
        method(id::SetExportSource, "SetExportSource", &C::SetExportSource),
        method(id::SetExportFormat, "SetExportFormat", &C::SetExportFormat),
        method(id::AddExportXData, "AddExportXData", &C::AddExportXData),
        method(id::InitialiseExportData, "InitialiseExportData", &C::InitialiseExportData),
        method(id::SetExportHeader, "SetExportHeader", &C::SetExportHeader),
        method(id::CalcSeriesXRGBPeak, "CalcSeriesXRGBPeak", &C::CalcSeriesXRGBPeak),
        method(id::InitCalcSeriesXRGBPeak, "InitCalcSeriesXRGBPeak", &C::InitCalcSeriesXRGBPeak),
        method(id::CalcPeak, "CalcPeak", &C::CalcPeak),
        method(id::CalcSeriesZPeak, "CalcSeriesZPeak", &C::CalcSeriesZPeak),
        method(id::CalcCapacitance, "CalcCapacitance", &C::CalcCapacitance),
        method(id::EngineeringScale, "EngineeringScale", &C::EngineeringScale),
        method(id::AboutBox, "AboutBox", &C::AboutBox),
    };
    // The reference stays valid for the rest of the program because the table is static.
    return table;
}
