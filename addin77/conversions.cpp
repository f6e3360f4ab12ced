/*
 * Carries property values both ways between the driver's Value and the host's tagged form, with
 * the property's rule choosing the conversion. The Fits functions state which rule goes with which
 * member type, and ReadValue and WriteValue rely on that pairing having been checked. On a write,
 * a type the rule knows is converted directly; any other goes through the caller's coercion to the
 * rule's target and is used only if it comes back with that type. The outcome keeps a time text
 * that cannot be read apart from a value that does not convert, because the caller answers the two
 * differently.
 */
#include "addin77/conversions.h"

#include "addin77/time_text.h"
#include "platform/codepage.h"

namespace skalor::addin77 {

bool Fits(ReadRule rule, VType type) {
    switch (rule) {
    case ReadRule::None:
        // A property that is not read converts nothing, so any member type will do.
        return true;
    case ReadRule::Long:
        return type == VType::Long;
    case ReadRule::ULong:
        return type == VType::ULong;
    case ReadRule::FlagAsNumber:
    case ReadRule::Flag:
        return type == VType::Bool;
    case ReadRule::Text:
        return type == VType::Text;
    case ReadRule::Date:
    case ReadRule::TimeText:
        return type == VType::Date;
    case ReadRule::Real:
        return type == VType::Double;
    case ReadRule::Money:
        return type == VType::Currency;
    }
    return false;
}

bool Fits(WriteRule rule, VType type) {
    switch (rule) {
    case WriteRule::None:
        return true;
    case WriteRule::Long:
        return type == VType::Long;
    case WriteRule::Flag:
        return type == VType::Bool;
    case WriteRule::Text:
        return type == VType::Text;
    case WriteRule::Real:
        // The one write rule with two member types; WriteValue tells them apart by the member
        // argument.
        return type == VType::Double || type == VType::Date;
    case WriteRule::Money:
        return type == VType::Currency;
    case WriteRule::TimeText:
        return type == VType::Date;
    }
    return false;
}

// A rule that does not fit the value makes std::get throw std::bad_variant_access.
HostValue ReadValue(ReadRule rule, const Value& value) {
    switch (rule) {
    case ReadRule::None:
        break;
    case ReadRule::Long:
        return HostValue::I4(std::get<int32_t>(value));
    case ReadRule::ULong:
        // Keeps the bits, not the number: 4294967295 reaches the host as -1.
        return HostValue::I4(static_cast<int32_t>(std::get<uint32_t>(value)));
    case ReadRule::FlagAsNumber:
        return HostValue::I4(std::get<bool>(value) ? 1 : 0);
    case ReadRule::Flag:
        return HostValue::Bool(std::get<bool>(value));
    case ReadRule::Text:
        return HostValue::Bstr(std::get<std::u16string>(value));
    case ReadRule::Date:
        return HostValue::DateValue(std::get<Date>(value).days);
    case ReadRule::TimeText:
        return HostValue::Bstr(TimeOfDayText(std::get<Date>(value)));
    case ReadRule::Real:
        return HostValue::R8(std::get<double>(value));
    case ReadRule::Money:
        // Scaled 12345 becomes 1.2345, a double rather than VT_CY.
        return HostValue::R8(static_cast<double>(std::get<Currency>(value).scaled) / 10000.0);
    }
    return {};
}

// Must name the same type that ReadValue produces for each rule, so change the two together.
uint16_t VariantTypeOf(ReadRule rule) {
    switch (rule) {
    case ReadRule::Long: case ReadRule::ULong: case ReadRule::FlagAsNumber:
        return VtI4;
    case ReadRule::Flag:
        return VtBool;
    case ReadRule::Text: case ReadRule::TimeText:
        return VtBstr;
    case ReadRule::Date:
        return VtDate;
    case ReadRule::Real: case ReadRule::Money:
        return VtR8;
    case ReadRule::None:
        break;
    }
    return VtEmpty;
}

namespace {

// A type that the rule does not name, coerced to the rule's target.
std::optional<HostValue> Coerced(const HostValue& host, uint16_t target, const Coercion& coerce) {
    std::optional<HostValue> v = coerce(host, target);
    // Callers read the payload field that belongs to the target, so a result with another tag
    // counts as a failure.
    if (v && v->vt != target) return std::nullopt;
    return v;
}

// The payload of a rule's integer type as that type holds it.
int32_t Narrowed(const HostValue& host) {
    switch (host.vt) {
    // Only the tag's own width counts: a VtI2 payload of 65535 is -1, and a VtUi1 payload of -1 is
    // 255.
    case VtI2: return static_cast<int16_t>(host.integer);
    case VtUi1: return static_cast<uint8_t>(host.integer);
    default: return static_cast<int32_t>(host.integer);
    }
}

WriteOutcome Ok(Value v) { return {WriteOutcome::Converted, std::move(v)}; }
// A default WriteOutcome is already of kind Failed.
const WriteOutcome kFailed{};

WriteOutcome ToLong(const HostValue& host, const Coercion& coerce) {
    switch (host.vt) {
    case VtI4: case VtI2: case VtUi1:
        return Ok(Narrowed(host));
    case VtR4: case VtR8:
        if (const auto l = RoundToLong(host.real)) return Ok(*l);
        return kFailed;
    case VtCy:
        if (const auto l = CurrencyToLong(host.integer)) return Ok(*l);
        return kFailed;
    default:
        // Booleans and dates come this way too; with PortableCoercion a true arrives as -1.
        if (const auto v = Coerced(host, VtI4, coerce)) return Ok(static_cast<int32_t>(v->integer));
        return kFailed;
    }
}

std::optional<double> ToReal(const HostValue& host, const Coercion& coerce) {
    switch (host.vt) {
    case VtI2: case VtI4:
        return static_cast<double>(Narrowed(host));
    case VtR4: case VtR8: case VtDate:
        // A date passes as its day count, which is what a date property written by the Real rule
        // needs.
        return host.real;
    case VtCy:
        return static_cast<double>(host.integer) / 10000.0;
    default:
        if (const auto v = Coerced(host, VtR8, coerce)) return v->real;
        return std::nullopt;
    }
}

WriteOutcome ToMoney(const HostValue& host, const Coercion& coerce) {
    switch (host.vt) {
    case VtI2: case VtI4:
        // Widened before multiplying, because 300000 * 10000 already exceeds 32 bits.
        return Ok(Currency{int64_t{Narrowed(host)} * 10000});
    case VtR4: case VtR8:
        // Rounds to four decimals: 1.23456 is stored as 12346.
        if (const auto c = RoundToCurrency(host.real)) return Ok(Currency{*c});
        return kFailed;
    case VtCy:
        return Ok(Currency{host.integer});
    default:
        if (const auto v = Coerced(host, VtCy, coerce)) return Ok(Currency{v->integer});
        return kFailed;
    }
}

std::optional<std::u16string> ToText(const HostValue& host, const Coercion& coerce) {
    if (host.vt == VtBstr) return host.text;
    if (const auto v = Coerced(host, VtBstr, coerce)) return v->text;
    return std::nullopt;
}

}  // namespace

// Cases that break out end in kFailed.
WriteOutcome WriteValue(WriteRule rule, VType member, const HostValue& host, const Coercion& coerce) {
    switch (rule) {
    case WriteRule::None:
        break;
    case WriteRule::Long:
        return ToLong(host, coerce);
    case WriteRule::Flag:
        // Any nonzero payload is true, not just -1.
        if (host.vt == VtBool) return Ok(host.integer != 0);
        if (const auto v = Coerced(host, VtBool, coerce)) return Ok(v->integer != 0);
        break;
    case WriteRule::Real:
        if (const auto d = ToReal(host, coerce)) return member == VType::Date ? Ok(Date{*d}) : Ok(*d);
        break;
    case WriteRule::Money:
        return ToMoney(host, coerce);
    case WriteRule::Text:
        if (auto t = ToText(host, coerce)) return Ok(std::move(*t));
        break;
    case WriteRule::TimeText:
        if (const auto t = ToText(host, coerce)) {
            // As single-byte text of the system's page, the way the time has always been read.
            if (const auto time = ParseTimeOfDay(platform::FromAnsi(platform::ToAnsi(*t)))) return Ok(*time);
            // "25:00" ends here, since it is text but no time of day; a value that cannot become
            // text at all is Failed instead.
            return {WriteOutcome::Unreadable, {}};
        }
        break;
    }
    return kFailed;
}

}  // namespace skalor::addin77
