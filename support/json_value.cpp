#include "support/json_value.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace tarnwick {

// Builds a JsonValue from nlohmann's event parser, which does the strict
// reading itself, without an intermediate document. Returning false from
// any event ends the parse as failed.
class JsonBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<JsonValue> Take() { return std::move(root_); }

    bool null() override { return Put(JsonValue()) != nullptr; }
    bool boolean(bool flag) override {
        JsonValue value = Of(JsonValue::Kind::Bool);
        value.boolean_ = flag;
        return Put(std::move(value)) != nullptr;
    }
    bool number_integer(std::int64_t number) override {
        JsonValue value = Of(JsonValue::Kind::Number);
        value.number_ = static_cast<double>(number);
        if (number >= 0) {
            value.whole_ = static_cast<std::uint64_t>(number);
        }
        return Put(std::move(value)) != nullptr;
    }
    bool number_unsigned(std::uint64_t number) override {
        JsonValue value = Of(JsonValue::Kind::Number);
        value.number_ = static_cast<double>(number);
        value.whole_ = number;
        return Put(std::move(value)) != nullptr;
    }
    // Whole numbers beyond 64 bits come here too, and so are never whole_.
    bool number_float(double number, const std::string& /*written*/) override {
        JsonValue value = Of(JsonValue::Kind::Number);
        value.number_ = number;
        return Put(std::move(value)) != nullptr;
    }
    bool string(std::string& text) override {
        JsonValue value = Of(JsonValue::Kind::String);
        value.string_ = std::move(text);
        return Put(std::move(value)) != nullptr;
    }
    bool binary(nlohmann::json::binary_t& /*bytes*/) override { return false; }
    bool start_object(std::size_t /*elements*/) override { return Open(JsonValue::Kind::Object); }
    bool key(std::string& name) override {
        if (open_.back()->members_.count(name) != 0) {
            return false;
        }
        name_ = std::move(name);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t /*elements*/) override { return Open(JsonValue::Kind::Array); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

private:
    // Deeper than anything this project writes; bounds the recursion of
    // whoever walks or destroys the result.
    static constexpr std::size_t kMaxDepth = 64;

    static JsonValue Of(JsonValue::Kind kind) {
        JsonValue value;
        value.kind_ = kind;
        return value;
    }

    // Places `value` where the text is: the document itself, the next item
    // of the innermost array, or the member the last name named. The
    // containers still open are never moved meanwhile: a vector only grows
    // by an item once the one before it is closed, and map nodes stay put.
    JsonValue* Put(JsonValue value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &*root_;
        }
        JsonValue& parent = *open_.back();
        if (parent.kind_ == JsonValue::Kind::Array) {
            parent.items_.push_back(std::move(value));
            return &parent.items_.back();
        }
        return &(parent.members_[std::move(name_)] = std::move(value));
    }
    bool Open(JsonValue::Kind kind) {
        if (open_.size() >= kMaxDepth) {
            return false;
        }
        open_.push_back(Put(Of(kind)));
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }

    std::optional<JsonValue> root_;
    std::vector<JsonValue*> open_;
    std::string name_;
};

std::optional<JsonValue> JsonValue::Parse(const std::string& text) {
    // The parser skips a byte order mark at the start; other strict readers
    // refuse it, and so does this one.
    if (std::string_view(text).starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    constexpr bool kNothingAfterTheValue = true;
    constexpr bool kCommentsAllowed = false;
    JsonBuilder builder;
    if (!nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, kNothingAfterTheValue,
                                   kCommentsAllowed)) {
        return std::nullopt;
    }
    return builder.Take();
}

std::optional<std::uint64_t> JsonValue::AsUnsignedIn(std::uint64_t most) const {
    if (!whole_ || *whole_ > most) {
        return std::nullopt;
    }
    return whole_;
}

const JsonValue& JsonValue::operator[](const std::string& name) const {
    static const JsonValue none;
    const auto found = members_.find(name);
    return found == members_.end() ? none : found->second;
}

}  // namespace tarnwick
