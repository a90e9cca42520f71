/*
 * Turns typed option text into numbers: Number parses engineering letters through MainModule and
 * r41::val, and Hertz first tries a plain whole-number read, then Number.
 */
#include "TypedValue.h"

#include "MainModule.h"
#include "common/NumberText.h"

namespace TypedValue {

double Number(const QString& text)
{
    QString typed = text;
    return r41::val(MainModule::ParseEngineeringValue(typed).toStdString());
}

std::optional<std::int32_t> Hertz(const QString& text)
{
    if (const auto plain = r41::textToInt32(text.toStdString()))
        return plain;
    return r41::toInt32(Number(text));
}

}  // namespace TypedValue
