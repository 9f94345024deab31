/*
 * Writes JSON text by hand. JsonString quotes any bytes so the result is valid JSON. JsonObject
 * and JsonArray build their text by appending fields or items to a buffer that holds only its
 * opening bracket until the first one, and Text adds the closing bracket. Field is where object
 * fields are joined, so Add and every AddX method go through its separator rule.
 */
#include "support/json_text.h"

#include <cstdio>
#include <span>
#include <string>

#include "support/sha256.h"
#include "support/utf8_text.h"

namespace tarnwick {
namespace {

void AppendEscapedByte(std::string& out, unsigned char byte) {
    char escape[7];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    out += escape;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(bytes.substr(i));
            // A length of 0 marks a byte that starts no well-formed sequence; only that one byte
            // is replaced, and the scan goes on at the next, so ASCII after a stray byte survives.
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
                ++i;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    AppendEscapedByte(out, byte);
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

JsonObject& JsonObject::Field(std::string_view name, std::string_view json) {
    // Size 1 means only "{" is there, so no separator comes before the first field.
    if (text_.size() > 1) {
        text_ += ", ";
    }
    text_ += JsonString(name);
    text_ += ": ";
    text_ += json;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view name, std::string_view text) {
    Field(name, JsonString(text));
    if (!IsValidUtf8(text)) {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        Field(std::string(name) + "_bytes", JsonString(Sha256::HexOf(bytes)));
    }
    return *this;
}

JsonObject& JsonObject::AddNumber(std::string_view name, std::int64_t number) { return Field(name, std::to_string(number)); }

JsonObject& JsonObject::AddBool(std::string_view name, bool flag) { return Field(name, flag ? "true" : "false"); }

JsonObject& JsonObject::AddNull(std::string_view name) { return Field(name, "null"); }

JsonObject& JsonObject::AddRaw(std::string_view name, std::string_view json) { return Field(name, json); }

JsonObject& JsonObject::AddFields(const JsonObject& other) {
    if (other.text_.size() > 1) {
        // The other object's text minus its "{" is spliced in; an empty other adds nothing, and an
        // empty self takes no separator.
        text_ += text_.size() > 1 ? ", " : "";
        text_ += std::string_view(other.text_).substr(1);
    }
    return *this;
}

JsonArray& JsonArray::AddRaw(std::string_view json) {
    text_ += text_.size() > 1 ? ", " : "";
    text_ += json;
    return *this;
}

}  // namespace tarnwick
