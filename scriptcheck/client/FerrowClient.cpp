/*
 * Forwards each member to the control handle by dispatch id and stores that call's result code in
 * lastResult_, so lastResult() reflects the latest create, call, get or put made through this
 * wrapper. Members that return a value give a fallback in place of a result: kCallFailed, false or
 * 0.
 */
#include "ferrow/FerrowClient.h"

#include "ferrow/FerrowIds.h"

namespace ferrow {

using r41::automation::HResult;
using r41::automation::StringRef;

HResult FerrowClient::create()
{
    lastResult_ = control_.create(kFerrowClassId);
    return lastResult_;
}

HResult FerrowClient::create(const r41::automation::ClassRegistry& registry)
{
    lastResult_ = control_.create(registry, kFerrowClassId.toString());
    return lastResult_;
}

std::int16_t FerrowClient::ProcessScript(const std::string& pszFileNameAndPath, double dblVersion)
{
    const auto result = control_.call<std::int16_t>(dispid::ProcessScript, pszFileNameAndPath, dblVersion);
    lastResult_ = result.hr;
    return result.valueOr(kCallFailed);
}

bool FerrowClient::GetInformation(std::string& pszDestInfoString, std::int32_t lMaxLength)
{
    // StringRef passes the caller's string itself, so the control writes the report into its
    // existing storage.
    const auto result = control_.call<bool>(dispid::GetInformation, StringRef(pszDestInfoString), lMaxLength);
    lastResult_ = result.hr;
    return result.valueOr(false);
}

void FerrowClient::SetAnaylsisOption(std::int16_t sOption)
{
    lastResult_ = control_.call(dispid::SetAnaylsisOption, sOption).hr;
}

std::int16_t FerrowClient::getShort(r41::automation::DispId id)
{
    const auto result = control_.get<std::int16_t>(id);
    lastResult_ = result.hr;
    // A failed get also reads as 0, so only lastResult() tells it apart from a stored 0.
    return result.valueOr(0);
}

void FerrowClient::putShort(r41::automation::DispId id, std::int16_t value)
{
    lastResult_ = control_.put(id, value);
}

}  // namespace ferrow
