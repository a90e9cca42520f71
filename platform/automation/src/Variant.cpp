/*
 * Implements accessors and conversions for Variant. Typed getters return 0, false or an empty
 * string when the value holds another kind. The numeric conversions go through numericValue, so
 * strings never become numbers. changeType picks a conversion by target type, and dispatch uses it
 * to coerce arguments. A reference kind converts only to itself, or, for numeric targets, through
 * the value it refers to.
 */
#include "automation/Variant.h"

#include "common/NumberText.h"

#include <algorithm>

namespace r41::automation {

const char* varTypeName(VarType type)
{
    switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Int16: return "Int16";
    case VarType::Int32: return "Int32";
    case VarType::Double: return "Double";
    case VarType::Bool: return "Bool";
    case VarType::String: return "String";
    case VarType::StringRef: return "StringRef";
    case VarType::Int16Ref: return "Int16Ref";
    case VarType::Int32Ref: return "Int32Ref";
    case VarType::DoubleRef: return "DoubleRef";
    }
    return "?";
}

std::size_t StringRef::writeInPlace(std::string_view text, std::size_t maxChars) const
{
    // Writes at most the smallest of the text's length, maxChars and capacity() over the start of
    // the target; replacing count characters with count keeps the string's size. With capacity 8,
    // "hello world" writes "hello wo" and returns 8; "hi" writes "hi" and a zero at index 2,
    // leaving the rest untouched.
    const std::size_t count = std::min({text.size(), maxChars, capacity()});
    target_->replace(0, count, text.data(), count);
    // The zero after the text: inside the storage, or the string's own terminator.
    if (count < capacity())
        (*target_)[count] = '\0';
    return count;
}

std::string_view textBeforeZero(std::string_view text) noexcept
{
    // "ab\0cd" gives "ab"; text with no zero comes back whole, since substr takes npos as "to the
    // end".
    return text.substr(0, text.find('\0'));
}

std::int16_t Variant::int16() const noexcept
{
    const auto* v = std::get_if<std::int16_t>(&value_);
    return v ? *v : 0;
}

std::int32_t Variant::int32() const noexcept
{
    const auto* v = std::get_if<std::int32_t>(&value_);
    return v ? *v : 0;
}

double Variant::dbl() const noexcept
{
    const auto* v = std::get_if<double>(&value_);
    return v ? *v : 0.0;
}

bool Variant::boolean() const noexcept
{
    const auto* v = std::get_if<Boolean>(&value_);
    return v ? v->value : false;
}

const std::string& Variant::string() const noexcept
{
    // A static empty string lets the getter return a reference for values that are not strings.
    static const std::string empty;
    const auto* v = std::get_if<std::string>(&value_);
    return v ? *v : empty;
}

StringRef* Variant::stringRef() noexcept { return std::get_if<StringRef>(&value_); }
const StringRef* Variant::stringRef() const noexcept { return std::get_if<StringRef>(&value_); }
const Int16Ref* Variant::int16Ref() const noexcept { return std::get_if<Int16Ref>(&value_); }
const Int32Ref* Variant::int32Ref() const noexcept { return std::get_if<Int32Ref>(&value_); }
const DoubleRef* Variant::doubleRef() const noexcept { return std::get_if<DoubleRef>(&value_); }

namespace {

// The numeric value of a numeric kind (Empty is 0); false for strings.
bool numericValue(const Variant& v, double* out)
{
    // Strings report false, so "12" never converts to 12; Empty counts as 0.
    switch (v.type()) {
    case VarType::Empty: *out = 0; return true;
    case VarType::Int16: *out = v.int16(); return true;
    case VarType::Int32: *out = v.int32(); return true;
    case VarType::Double: *out = v.dbl(); return true;
    case VarType::Bool: *out = booleanValue(v.boolean()); return true;
    case VarType::Int16Ref: *out = v.int16Ref()->get(); return true;
    case VarType::Int32Ref: *out = v.int32Ref()->get(); return true;
    case VarType::DoubleRef: *out = v.doubleRef()->get(); return true;
    case VarType::String:
    case VarType::StringRef: return false;
    }
    return false;
}

}  // namespace

HResult Variant::toInt16(std::int16_t* out) const
{
    // An exact kind is returned directly, without the round trip through double.
    if (type() == VarType::Int16) {
        *out = int16();
        return kOk;
    }
    if (const Int16Ref* ref = int16Ref()) {
        *out = ref->get();
        return kOk;
    }
    double value = 0;
    if (!numericValue(*this, &value))
        return kTypeMismatch;
    // An empty result from the range conversion is reported as kOverflow, and out is left
    // unchanged.
    auto converted = r41::toInt16(value);
    if (!converted)
        return kOverflow;
    *out = *converted;
    return kOk;
}

HResult Variant::toInt32(std::int32_t* out) const
{
    if (type() == VarType::Int32) {
        *out = int32();
        return kOk;
    }
    if (const Int32Ref* ref = int32Ref()) {
        *out = ref->get();
        return kOk;
    }
    double value = 0;
    if (!numericValue(*this, &value))
        return kTypeMismatch;
    auto converted = r41::toInt32(value);
    if (!converted)
        return kOverflow;
    *out = *converted;
    return kOk;
}

HResult Variant::toDouble(double* out) const
{
    return numericValue(*this, out) ? kOk : kTypeMismatch;
}

HResult Variant::toBool(bool* out) const
{
    double value = 0;
    if (!numericValue(*this, &value))
        return kTypeMismatch;
    *out = value != 0;
    return kOk;
}

HResult Variant::toString(std::string* out) const
{
    // Only Empty and the string kinds convert: Int32 5 to String gives kTypeMismatch, since
    // numbers are not formatted.
    switch (type()) {
    case VarType::Empty: out->clear(); return kOk;
    case VarType::String: *out = string(); return kOk;
    case VarType::StringRef: *out = stringRef()->value(); return kOk;
    default: return kTypeMismatch;
    }
}

HResult Variant::changeType(VarType type, Variant* out) const
{
    HResult hr = kOk;
    switch (type) {
    // Converting to Empty always succeeds and discards the value.
    case VarType::Empty: *out = Variant(); return kOk;
    // out is written only on success, so a failed conversion leaves it as it was.
    case VarType::Int16: { std::int16_t v = 0; hr = toInt16(&v); if (succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::Int32: { std::int32_t v = 0; hr = toInt32(&v); if (succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::Double: { double v = 0; hr = toDouble(&v); if (succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::Bool: { bool v = false; hr = toBool(&v); if (succeeded(hr)) *out = Variant(v); return hr; }
    case VarType::String: { std::string v; hr = toString(&v); if (succeeded(hr)) *out = Variant(std::move(v)); return hr; }
    // Reference targets require the same reference kind; no conversion happens between kinds.
    case VarType::StringRef:
        if (const StringRef* ref = stringRef()) {
            *out = Variant(*ref);
            return kOk;
        }
        return kTypeMismatch;
    case VarType::Int16Ref:
        if (const Int16Ref* ref = int16Ref()) {
            *out = Variant(*ref);
            return kOk;
        }
        return kTypeMismatch;
    case VarType::Int32Ref:
        if (const Int32Ref* ref = int32Ref()) {
            *out = Variant(*ref);
            return kOk;
        }
        return kTypeMismatch;
    case VarType::DoubleRef:
        if (const DoubleRef* ref = doubleRef()) {
            *out = Variant(*ref);
            return kOk;
        }
        return kTypeMismatch;
    }
    return kTypeMismatch;
}

// Compares the held alternative and its value, so Int16 1 differs from Int32 1.
bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

}  // namespace r41::automation
