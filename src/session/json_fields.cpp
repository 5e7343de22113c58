#include "session/json_fields.h"

#include "base/error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorvane {
namespace {

struct TooDeep {};
struct TooMany {
    const ListLimit* limit;
};

// Line and column (both from 1) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Counts the entries of the bounded lists as the parser meets them. The
// parser tells each event with its depth: the top object's members are at
// depth 1 (their keys, and the start of a list that is a member's value),
// the entries of such a list at depth 2 (the start of an entry that is an
// object or a list, or a plain value).
class ListCounter {
public:
    explicit ListCounter(const std::vector<ListLimit>& lists) : lists_(lists) {}

    void see(int depth, Json::parse_event_t event, const Json& parsed)
    {
        using Event = Json::parse_event_t;
        if (depth == 1) {
            if (event == Event::key) {
                key_ = parsed.get<std::string>();
            } else if (event == Event::array_start) {
                counted_ = nullptr;
                for (const ListLimit& limit : lists_) {
                    if (limit.key == key_)
                        counted_ = &limit;
                }
                entries_ = 0;
            } else if (event == Event::array_end) {
                counted_ = nullptr;
            }
            return;
        }
        if (depth == 2 && counted_ &&
            (event == Event::object_start || event == Event::array_start || event == Event::value) &&
            ++entries_ > counted_->max)
            throw TooMany{counted_};
    }

private:
    const std::vector<ListLimit>& lists_;
    std::string key_;
    const ListLimit* counted_ = nullptr;
    std::size_t entries_ = 0;
};

}  // namespace

JsonFields::JsonFields(std::string file_name, std::string kind)
    : file_name_(std::move(file_name)), kind_(std::move(kind))
{
}

Json JsonFields::parse(const std::string& text, const JsonLimits& limits) const
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        fail("the file is empty; it is not a Sorvane " + kind_);
    ListCounter counter(limits.lists);
    const int max_depth = limits.max_depth;
    const Json::parser_callback_t watch = [&counter, max_depth](int depth, Json::parse_event_t event,
                                                                Json& parsed) {
        if (depth > max_depth)
            throw TooDeep{};
        counter.see(depth, event, parsed);
        return true;
    };
    try {
        return Json::parse(text, watch);
    } catch (const TooDeep&) {
        fail("nested more than " + std::to_string(max_depth) + " levels deep; it is not a Sorvane " + kind_);
    } catch (const TooMany& too_many) {
        fail_field(std::string(too_many.limit->key), too_many.limit->refusal);
    } catch (const Json::parse_error& e) {
        // e.byte counts from 1 and points at the character that broke the
        // syntax, or one past the end when the text stopped early.
        const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        const auto [line, column] = line_and_column(text, offset);
        const std::string place = "line " + std::to_string(line) + ", column " + std::to_string(column);
        if (offset >= text.size())
            fail("the file ends too early, at " + place + "; it may have been cut short (truncated)");
        fail("not valid JSON at " + place);
    } catch (const Json::out_of_range&) {
        // A number beyond the range of a double ("1e400"); the parser gives
        // no position for it.
        fail("holds a number too large to read" + limits.huge_number_end);
    }
}

void JsonFields::fail(const std::string& message) const
{
    throw Error(file_name_ + ": " + message);
}

void JsonFields::fail_field(const std::string& where, const std::string& what) const
{
    fail("field '" + where + "' " + what);
}

const Json* JsonFields::find(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& JsonFields::require(const Json& object, const char* key, const std::string& where) const
{
    const Json* value = find(object, key);
    if (!value)
        fail_field(where, "is missing");
    return *value;
}

void JsonFields::expect_object(const Json& value, const std::string& where) const
{
    if (!value.is_object())
        fail_field(where, "must be an object ({ ... })");
}

std::string JsonFields::text(const Json& value, const std::string& where) const
{
    if (!value.is_string())
        fail_field(where, "must be a text in double quotes");
    return value.get<std::string>();
}

double JsonFields::number(const Json& value, const std::string& where) const
{
    if (!value.is_number())
        fail_field(where, "must be a number");
    const double x = value.get<double>();
    if (!std::isfinite(x))
        fail_field(where, "must be a finite number");
    return x;
}

bool JsonFields::boolean(const Json& value, const std::string& where) const
{
    if (!value.is_boolean())
        fail_field(where, "must be true or false");
    return value.get<bool>();
}

std::uint64_t JsonFields::whole(const Json& value, const std::string& where) const
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    fail_field(where, "must be a whole number from 0 to 18446744073709551615");
}

void JsonFields::only_fields(const Json& object, const std::vector<std::string_view>& allowed,
                             const std::string& where, const std::string& hint) const
{
    for (const auto& [key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            fail("unknown field '" + (where.empty() ? key : where + "." + key) + "'; " + hint);
    }
}

}  // namespace sorvane
