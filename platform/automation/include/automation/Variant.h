#pragma once
// Variants: the values that cross a dispatch interface.
//
//   Empty      no value
//   Int16      16-bit whole number
//   Int32      32-bit whole number
//   Double     double-precision number
//   Bool       Boolean; its numeric form is True = -1, False = 0
//   String     text as bytes, one byte per character (Latin-1)
//   StringRef  the caller's string passed by reference: the callee writes into it
//   Int16Ref, Int32Ref, DoubleRef
//              the caller's number passed by reference: the callee may set it
//
// A string by reference refers to the caller's std::string, which must outlive the
// call. Its length is the caller's capacity: a callee that writes "in place" never
// changes the length (see StringRef::writeInPlace), as the caller sized the string
// before the call and finds the end of the text at the first zero byte. The same
// holds for the numbers by reference: the caller's variable outlives the call.

#include "automation/Result.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

namespace r41::automation {

enum class VarType : std::uint8_t { Empty, Int16, Int32, Double, Bool, String, StringRef, Int16Ref, Int32Ref, DoubleRef };

// A text as a control reads a host's string: everything before the first zero byte
// (the whole text when it holds none).
std::string_view textBeforeZero(std::string_view text) noexcept;

// "Empty", "Int16", "Int32", "Double", "Bool", "String", "StringRef", "Int16Ref", ...
const char* varTypeName(VarType type);

class StringRef {
public:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    explicit StringRef(std::string& target) noexcept : target_(&target) {}

    // The caller's storage size: the string's length.
    std::size_t capacity() const noexcept { return target_->size(); }
    const std::string& value() const noexcept { return *target_; }
    char* data() const noexcept { return target_->data(); }

    // Writes the text at the start of the caller's storage, at most
    // min(maxChars, capacity()) bytes, then one zero byte after the last byte
    // written. When the text fills the whole capacity the zero falls on the string's
    // own terminator (which already is zero), so the length never changes. Returns
    // the number of text bytes written (the zero not counted).
    std::size_t writeInPlace(std::string_view text, std::size_t maxChars = npos) const;

    // Replaces the caller's string as a whole (its length changes). For members that
    // hand back a new string through a by-reference argument.
    void assign(std::string_view text) const { target_->assign(text); }

    // The text up to the first zero byte (or the whole string when it holds none).
    std::string_view textBeforeZero() const noexcept { return automation::textBeforeZero(*target_); }

    friend bool operator==(const StringRef& a, const StringRef& b) noexcept { return a.target_ == b.target_; }

private:
    std::string* target_;
};

// A caller's number passed by reference.
template <typename T>
class ValueRef {
public:
    explicit ValueRef(T& target) noexcept : target_(&target) {}
    T get() const noexcept { return *target_; }
    void set(T value) const noexcept { *target_ = value; }
    friend bool operator==(const ValueRef& a, const ValueRef& b) noexcept { return a.target_ == b.target_; }

private:
    T* target_;
};

using Int16Ref = ValueRef<std::int16_t>;
using Int32Ref = ValueRef<std::int32_t>;
using DoubleRef = ValueRef<double>;

class Variant {
public:
    Variant() noexcept = default;
    Variant(std::int16_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(bool value) : value_(Boolean{value}) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(std::string_view value) : value_(std::string(value)) {}
    Variant(const char* value) : value_(std::string(value)) {}
    Variant(StringRef ref) : value_(ref) {}
    Variant(Int16Ref ref) : value_(ref) {}
    Variant(Int32Ref ref) : value_(ref) {}
    Variant(DoubleRef ref) : value_(ref) {}

    VarType type() const noexcept { return static_cast<VarType>(value_.index()); }
    bool isEmpty() const noexcept { return type() == VarType::Empty; }

    // Exact accessors: the value when the variant holds that kind, else 0 / false / "".
    std::int16_t int16() const noexcept;
    std::int32_t int32() const noexcept;
    double dbl() const noexcept;
    bool boolean() const noexcept;
    const std::string& string() const noexcept;  // a String's text ("" for other kinds)
    StringRef* stringRef() noexcept;              // nullptr unless StringRef
    const StringRef* stringRef() const noexcept;
    const Int16Ref* int16Ref() const noexcept;     // nullptr unless Int16Ref
    const Int32Ref* int32Ref() const noexcept;
    const DoubleRef* doubleRef() const noexcept;

    // Coercions, as a dispatch interface applies them to arguments and a host to
    // results. Numbers convert among Int16, Int32, Double and Bool (a Bool is -1 or 0;
    // a number is True when not 0); a Double becomes a whole number rounded half to
    // even; kOverflow when the value does not fit, kTypeMismatch between numbers and
    // strings. Empty converts to 0, False and "". A value by reference converts like
    // its value (a StringRef to String, an Int16Ref to any number); only a reference
    // of the same kind converts to a reference.
    HResult toInt16(std::int16_t* out) const;
    HResult toInt32(std::int32_t* out) const;
    HResult toDouble(double* out) const;
    HResult toBool(bool* out) const;
    HResult toString(std::string* out) const;

    // The variant coerced to `type`, into *out.
    HResult changeType(VarType type, Variant* out) const;

    // Same kind and same value (references: same target).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct Boolean {
        bool value;
        friend bool operator==(Boolean, Boolean) = default;
    };
    std::variant<std::monostate, std::int16_t, std::int32_t, double, Boolean, std::string, StringRef, Int16Ref, Int32Ref,
                 DoubleRef>
        value_;
};

// The numeric form of a Boolean: True -1, False 0.
constexpr std::int16_t booleanValue(bool value) { return value ? -1 : 0; }

}  // namespace r41::automation
