#pragma once
// JSON read back: the simulator's report, the transfer history. Only
// strict JSON is taken (RFC 8259: no NaN, no hex or signed-plus numbers, no
// raw control characters, well-formed UTF-8, no comments, no byte order
// mark, nothing after the value), so that what is read here is what any
// other strict reader would read. Names repeated within one object are
// refused too: readers differ on which one counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    static std::optional<JsonValue> Parse(const std::string& text);

    Kind kind() const { return kind_; }
    bool AsBool() const { return boolean_; }
    double AsNumber() const { return number_; }
    // A number written as a whole number (no fraction, no exponent) in
    // 0..`most`; nullopt for anything else, a negative number included.
    std::optional<std::uint64_t> AsUnsignedIn(std::uint64_t most) const;
    // AsUnsignedIn(any), or 0 when the value is no such number.
    std::uint64_t AsUnsigned() const { return AsUnsignedIn(UINT64_MAX).value_or(0); }
    const std::string& AsString() const { return string_; }
    const std::vector<JsonValue>& items() const { return items_; }
    // The member `name`, or a null value when there is none.
    const JsonValue& operator[](const std::string& name) const;
    bool Has(const std::string& name) const { return members_.count(name) != 0; }

private:
    friend class JsonBuilder;

    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::optional<std::uint64_t> whole_;  // the exact value of a non-negative whole number
    std::string string_;
    std::vector<JsonValue> items_;
    std::map<std::string, JsonValue> members_;
};

}  // namespace tarnwick
