/*
 * Gives script variables their conversions and in-place operators, with the value's current type
 * held in VarType. The operators are written once in TCustomVariable, on the virtual typed reads
 * and writes; TVariable supplies those, with one field per type, of which only the one VarType
 * selects is read. An operator reads both operands, computes, and stores the result in self
 * through a setter, which may change self's type and fires OnChange. Errors are raised before that
 * result is stored. TVarList owns its variables and hands out plain pointers to them.
 */
#include "vantrel/ui/grid/Variables.h"

#include "platform/core/DateTime.h"
#include "platform/core/NumText.h"

#include <climits>
#include <cmath>
#include <compare>

void TCustomVariable::ConversionError() const {
    RaiseScriptError(std::make_unique<TVariableError>(), "Illegal type conversion on " + Name);
}

void TCustomVariable::OperationError(const char* what) const {
    RaiseScriptError(std::make_unique<TVariableError>(), std::string(what) + Name);
}

namespace {

// Floats as the user writes them: the locale's decimal separator, and no other.
std::string LocaleFloatToStr(double v) {
    // The number is first written with a dot, which is then swapped: under a comma locale 1.5
    // becomes "1,5".
    std::string s = plat::FloatToStrDot(v);
    const char sep = plat::FormatSettings().DecimalSeparator;
    for (char& c : s)
        if (c == '.') c = sep;
    return s;
}

// The reverse of LocaleFloatToStr. Under a comma locale "1,5" is rewritten to "1.5" and parsed,
// while "1.5" and "1.234,5" are refused, so a grouping mark is never misread as a decimal point.
bool LocaleStrToFloat(const std::string& text, double& out) {
    const char sep = plat::FormatSettings().DecimalSeparator;
    std::string s = text;
    for (char& c : s) {
        // This test has to come first, because the separator is normally itself one of the two
        // characters refused below.
        if (c == sep)
            c = '.';
        else if (c == '.' || c == ',')
            return false;
    }
    return plat::StrToFloatAny(s, out);
}

// Date-times go with the floats, so comparisons see their fraction; arithmetic on one leaves a
// Float, not a DateTime.
bool IsFloatLike(const TCustomVariable& v) {
    return v.VarType == TVarType::Float || v.VarType == TVarType::DateTime;
}

}  // namespace

// --- operators, on top of the typed reads and writes ------------------------------------

void TCustomVariable::OrWith(TCustomVariable& other) {
    // Two integers combine bit by bit (6 with 1 gives 7); any other pair is read as booleans and
    // leaves a Boolean.
    if (VarType == TVarType::Integer && other.VarType == TVarType::Integer)
        SetAsInteger(AsInteger() | other.AsInteger());
    else
        SetAsBoolean(AsBoolean() || other.AsBoolean());
}

void TCustomVariable::AndWith(TCustomVariable& other) {
    // The branch matters: integers 2 and 1 give 0 here, though both would read as true in the
    // logical branch.
    if (VarType == TVarType::Integer && other.VarType == TVarType::Integer)
        SetAsInteger(AsInteger() & other.AsInteger());
    else
        SetAsBoolean(AsBoolean() && other.AsBoolean());
}

void TCustomVariable::XorWith(TCustomVariable& other) {
    if (VarType == TVarType::Integer && other.VarType == TVarType::Integer)
        SetAsInteger(AsInteger() ^ other.AsInteger());
    else
        SetAsBoolean(AsBoolean() != other.AsBoolean());
}

// Both kinds of result can be compared with a literal 0, so one switch serves numbers and strings.
// For an unordered result, which a NaN operand gives, only Ne holds.
template <class Order>
bool TCustomVariable::Holds(Order c, Cmp op) {
    switch (op) {
    case Cmp::Eq: return c == 0;
    case Cmp::Ne: return c != 0;
    case Cmp::Lt: return c < 0;
    case Cmp::Gt: return c > 0;
    case Cmp::Le: return c <= 0;
    case Cmp::Ge: return c >= 0;
    }
    return false;
}

// Strings are converted first, so "10" is greater than 9 here. The conversion stays in both
// operands: other may change type and fire its own OnChange. Null reads as 0 and therefore equals
// 0.
void TCustomVariable::NumCompare(TCustomVariable& other, Cmp op) {
    MakeNumeric();
    other.MakeNumeric();
    // The weakest ordering type is used because it can hold both the double comparison, which may
    // be unordered, and the integer one.
    std::partial_ordering c = std::partial_ordering::equivalent;
    if (IsFloatLike(*this) || IsFloatLike(other))
        c = AsFloat() <=> other.AsFloat();
    else
        c = AsInteger() <=> other.AsInteger();
    SetAsBoolean(Holds(c, op));
}

void TCustomVariable::NumEqual(TCustomVariable& o) { NumCompare(o, Cmp::Eq); }
void TCustomVariable::NumNotEqual(TCustomVariable& o) { NumCompare(o, Cmp::Ne); }
void TCustomVariable::NumLess(TCustomVariable& o) { NumCompare(o, Cmp::Lt); }
void TCustomVariable::NumGreater(TCustomVariable& o) { NumCompare(o, Cmp::Gt); }
void TCustomVariable::NumLessOrEqual(TCustomVariable& o) { NumCompare(o, Cmp::Le); }
void TCustomVariable::NumGreaterOrEqual(TCustomVariable& o) { NumCompare(o, Cmp::Ge); }

// One float or date-time operand moves the whole operation to doubles; otherwise it stays in
// integers. So 7 / 2 gives 3, but 7.0 / 2 gives 3.5. Null counts as 0 and True as 1.
void TCustomVariable::Arithmetic(TCustomVariable& other, Arith op) {
    MakeNumeric();
    other.MakeNumeric();
    if (IsFloatLike(*this) || IsFloatLike(other)) {
        const double a = AsFloat(), b = other.AsFloat();
        double r = 0;
        switch (op) {
        case Arith::Add: r = a + b; break;
        case Arith::Sub: r = a - b; break;
        case Arith::Mul: r = a * b; break;
        case Arith::Div:
            if (b == 0) OperationError("Division by zero on ");
            r = a / b;
            break;
        }
        SetAsFloat(r);
        return;
    }
    // In 64 bits, then checked: a 32-bit result that wrapped would be a wrong answer.
    const int64_t a = AsInteger(), b = other.AsInteger();
    int64_t r = 0;
    switch (op) {
    case Arith::Add: r = a + b; break;
    case Arith::Sub: r = a - b; break;
    case Arith::Mul: r = a * b; break;
    case Arith::Div:
        if (b == 0) OperationError("Division by zero on ");
        r = a / b;
        break;
    }
    // No 64-bit step above can overflow, since the largest product is 2^62. This also catches
    // INT32_MIN / -1, whose quotient is 2147483648.
    if (r < INT32_MIN || r > INT32_MAX) OperationError("Integer overflow on ");
    SetAsInteger(static_cast<int32_t>(r));
}

void TCustomVariable::Add(TCustomVariable& o) { Arithmetic(o, Arith::Add); }
void TCustomVariable::Subtract(TCustomVariable& o) { Arithmetic(o, Arith::Sub); }
void TCustomVariable::Multiply(TCustomVariable& o) { Arithmetic(o, Arith::Mul); }
void TCustomVariable::Divide(TCustomVariable& o) { Arithmetic(o, Arith::Div); }

// Both operands are read as integers without MakeNumeric, so floats are rounded before the
// division: 7.6 by 2 gives 8 / 2 = 4. Other keeps its type.
void TCustomVariable::IntDivide(TCustomVariable& other) {
    const int32_t a = AsInteger(), b = other.AsInteger();
    if (b == 0) OperationError("Division by zero on ");
    // The only quotient of two 32-bit integers that does not fit; dividing would be undefined
    // behaviour.
    if (a == INT32_MIN && b == -1) OperationError("Integer overflow on ");
    SetAsInteger(a / b);
}

// The remainder takes the sign of the left operand: -7 by 3 gives -1.
void TCustomVariable::Modulo(TCustomVariable& other) {
    const int32_t a = AsInteger(), b = other.AsInteger();
    if (b == 0) OperationError("Division by zero on ");
    // INT32_MIN % -1 traps on the hardware; the remainder is 0.
    SetAsInteger(b == -1 ? 0 : a % b);
}

// Operands of any type are compared as their text, so Integer 10 is less than Integer 9, because
// '1' comes before '9'.
void TCustomVariable::StrCompare(TCustomVariable& other, Cmp op) {
    // By character code, letter case counting (char_traits compares as unsigned char).
    const int c = AsString().compare(other.AsString());
    SetAsBoolean(Holds(c, op));
}

void TCustomVariable::StrEqual(TCustomVariable& o) { StrCompare(o, Cmp::Eq); }
void TCustomVariable::StrNotEqual(TCustomVariable& o) { StrCompare(o, Cmp::Ne); }
void TCustomVariable::StrLess(TCustomVariable& o) { StrCompare(o, Cmp::Lt); }
void TCustomVariable::StrGreater(TCustomVariable& o) { StrCompare(o, Cmp::Gt); }
void TCustomVariable::StrLessOrEqual(TCustomVariable& o) { StrCompare(o, Cmp::Le); }
void TCustomVariable::StrGreaterOrEqual(TCustomVariable& o) { StrCompare(o, Cmp::Ge); }

// The joined text is complete before self is written, so a variable can be appended to itself.
// Null adds nothing.
void TCustomVariable::Concat(TCustomVariable& other) { SetAsString(AsString() + other.AsString()); }

// --- TVariable ---------------------------------------------------------------------------

int32_t TVariable::RoundToInt(double v) const {
    // NaN has to be stopped here: both range comparisons below are false for it, and the cast
    // would be undefined.
    if (!std::isfinite(v)) ConversionError();
    const double r = std::nearbyint(v);  // the default rounding mode: halves to even
    // The range is tested after rounding: 2147483647.4 passes as 2147483647, while 2147483647.5
    // rounds to 2147483648 and fails.
    if (r < static_cast<double>(INT32_MIN) || r > static_cast<double>(INT32_MAX)) ConversionError();
    return static_cast<int32_t>(r);
}

bool TVariable::AsBoolean() const {
    switch (VarType) {
    case TVarType::Null: return false;
    case TVarType::Boolean: return FBoolean;
    case TVarType::Integer: return FInteger != 0;
    case TVarType::Float: return FFloat != 0.0;
    case TVarType::DateTime: return FDateTime != 0.0;
    // Only the first letter counts, and no text raises an error: "True" and "t" are true, "1" and
    // " true" are false.
    case TVarType::String: return !FString.empty() && (FString[0] == 'T' || FString[0] == 't');
    }
    return false;
}

int32_t TVariable::AsInteger() const {
    switch (VarType) {
    case TVarType::Null: return 0;
    case TVarType::Boolean: return FBoolean ? 1 : 0;
    case TVarType::Integer: return FInteger;
    case TVarType::Float: return RoundToInt(FFloat);
    case TVarType::DateTime: return RoundToInt(FDateTime);
    case TVarType::String: {
        int v = 0;
        if (!plat::TryStrToInt(FString, v)) ConversionError();
        return v;
    }
    }
    return 0;
}

double TVariable::AsFloat() const {
    switch (VarType) {
    case TVarType::Null: return 0;
    case TVarType::Boolean: return FBoolean ? 1.0 : 0.0;
    case TVarType::Integer: return FInteger;
    case TVarType::Float: return FFloat;
    case TVarType::DateTime: return FDateTime;
    case TVarType::String: {
        double v = 0;
        if (!LocaleStrToFloat(FString, v)) ConversionError();
        return v;
    }
    }
    return 0;
}

plat::TDateTime TVariable::AsDateTime() const {
    switch (VarType) {
    case TVarType::Null:
    case TVarType::Boolean: return 0;
    case TVarType::Integer: return FInteger;
    case TVarType::Float: return FFloat;
    case TVarType::DateTime: return FDateTime;
    case TVarType::String: {
        // The text must have the form AsString writes: date, blank, time. A date alone raises an
        // error.
        const size_t blank = FString.find(' ');
        if (blank == std::string::npos) ConversionError();
        plat::TDateTime d = 0, t = 0;
        // The parsers may throw as well as return false; both end as the same conversion error.
        try {
            if (!plat::TryStrToDate(FString.substr(0, blank), d) ||
                !plat::TryStrToTime(FString.substr(blank + 1), t))
                ConversionError();
        } catch (const plat::EConvertError&) {
            ConversionError();
        }
        return d + t;
    }
    }
    return 0;
}

std::string TVariable::AsString() const {
    switch (VarType) {
    case TVarType::Null: return {};
    case TVarType::Boolean: return FBoolean ? "True" : "False";
    case TVarType::Integer: return std::to_string(FInteger);
    case TVarType::Float: return LocaleFloatToStr(FFloat);
    case TVarType::DateTime: try { return plat::DateToStr(FDateTime) + " " + plat::TimeToStr(FDateTime);
        } catch (const std::exception&) {
            ConversionError();
        }
    case TVarType::String: return FString;
    }
    return {};
}

// All the setters keep this order: value, type, then notification, so an OnChange handler already
// reads the new value. OnChange fires even when the value is the same as before.
void TVariable::SetAsBoolean(bool value) {
    FBoolean = value;
    VarType = TVarType::Boolean;
    Changed();
}

void TVariable::SetAsInteger(int32_t value) {
    FInteger = value;
    VarType = TVarType::Integer;
    Changed();
}

void TVariable::SetAsFloat(double value) {
    FFloat = value;
    VarType = TVarType::Float;
    Changed();
}

void TVariable::SetAsDateTime(plat::TDateTime value) {
    FDateTime = value;
    VarType = TVarType::DateTime;
    Changed();
}

void TVariable::SetAsString(const std::string& value) {
    FString = value;
    VarType = TVarType::String;
    Changed();
}

// Unlike ConvertTo(0), this fires OnChange. The old value stays in its field but is no longer
// read.
void TVariable::Clear() {
    VarType = TVarType::Null;
    Changed();
}

void TVariable::ConvertTo(int type) {
    // The read comes first: when it fails the variable is unchanged.
    switch (type) {
    case 0: VarType = TVarType::Null; break;
    case 1: SetAsBoolean(AsBoolean()); break;
    case 2: SetAsInteger(AsInteger()); break;
    case 3: SetAsFloat(AsFloat()); break;
    case 4: SetAsDateTime(AsDateTime()); break;
    case 5: SetAsString(AsString()); break;
    default: break;
    }
}

// Reading the source by its own type means that nothing is rounded or parsed on the way. Name is
// not copied, and a Null source arrives through ConvertTo(0), without OnChange.
void TVariable::Assign(const TCustomVariable& source) {
    switch (source.VarType) {
    case TVarType::Null: ConvertTo(0); break;
    case TVarType::Boolean: SetAsBoolean(source.AsBoolean()); break;
    case TVarType::Integer: SetAsInteger(source.AsInteger()); break;
    case TVarType::Float: SetAsFloat(source.AsFloat()); break;
    case TVarType::DateTime: SetAsDateTime(source.AsDateTime()); break;
    case TVarType::String: SetAsString(source.AsString()); break;
    }
}

void TVariable::MakeNumeric() {
    if (VarType != TVarType::String) return;
    // The integer is tried first, so "12" becomes Integer 12. The fallback relies on a failed
    // ConvertTo leaving the string in place; if the float read fails too, its error reaches the
    // caller.
    try {
        ConvertTo(2);
    } catch (const EScriptException&) {
        ConvertTo(3);
    }
}

// --- TVarList ------------------------------------------------------------------------------

TVariable* TVarList::Add(const std::string& name) {
    auto v = std::make_unique<TVariable>(name);
    // Taken before the move empties v. The pointer stays good while the list grows, since only the
    // owning pointers are moved, and ends with the variable's deletion.
    TVariable* p = v.get();
    Items.push_back(std::move(v));
    return p;
}

void TVarList::Delete(int index) {
    // An index out of range is ignored here, whereas Item throws.
    if (index < 0 || index >= Count()) return;
    Items.erase(Items.begin() + index);
}
