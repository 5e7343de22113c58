#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

using Json = nlohmann::json;

// A list at the top of a file that may hold at most `max` entries: the
// parse stops at the first entry beyond them, before that entry is read,
// so that a file of a megabyte of empty entries costs nothing. `refusal` is
// the field's message ("holds more than 8 designs; at most 8 can be kept").
struct ListLimit {
    std::string_view key;
    std::size_t max = 0;
    std::string refusal;
};

// What a parse accepts: how deep the brackets may nest, the lists that are
// bounded, and what the message for a number beyond the range of a double
// ends with ("; it is not a valid project").
struct JsonLimits {
    int max_depth = 32;
    std::vector<ListLimit> lists;
    std::string huge_number_end;
};

// Reads the JSON files Sorvane takes in (projects, assignments): the parse
// and the readers of single fields. Every failure throws sorvane::Error
// with "{file name}: " before the message, and the readers name the field
// by its path as the user reads it: "field 'noise.level_db' must be a
// number", "field 'kept_designs[2].name' is missing".
class JsonFields {
public:
    // `kind` says what the file should be, for the messages: "project",
    // "assignment" ("...; it is not a Sorvane project").
    JsonFields(std::string file_name, std::string kind);

    // The parsed text. Refused: an empty text, bad syntax (with the line and
    // column), a text cut short, nesting beyond limits.max_depth, a number
    // beyond the range of a double, a bounded list with too many entries.
    [[nodiscard]] Json parse(const std::string& text, const JsonLimits& limits) const;

    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void fail_field(const std::string& where, const std::string& what) const;

    // The member, or null when it is absent or JSON null.
    [[nodiscard]] static const Json* find(const Json& object, const char* key);
    // The member; "is missing" when it is absent or null.
    const Json& require(const Json& object, const char* key, const std::string& where) const;

    void expect_object(const Json& value, const std::string& where) const;
    [[nodiscard]] std::string text(const Json& value, const std::string& where) const;
    // A finite number (JSON has no others; a parse refuses 1e400).
    [[nodiscard]] double number(const Json& value, const std::string& where) const;
    [[nodiscard]] bool boolean(const Json& value, const std::string& where) const;
    [[nodiscard]] std::uint64_t whole(const Json& value, const std::string& where) const;
    // Refuses a member of `object` not in `allowed`: "unknown field
    // '{where}.{key}'; {hint}".
    void only_fields(const Json& object, const std::vector<std::string_view>& allowed, const std::string& where,
                     const std::string& hint) const;

private:
    std::string file_name_;
    std::string kind_;
};

}  // namespace sorvane
