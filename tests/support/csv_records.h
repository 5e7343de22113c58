/*
 * Splits CSV text into records of unescaped fields in one pass, using gtest expectations to report
 * malformed input without stopping the parse.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::testing {

// RFC 4180: fields separated by commas, records by CRLF, a quoted field may
// hold commas, doubled quotes and line breaks. Fails the test on a record
// that breaks the rules.
inline std::vector<std::vector<std::string>> parse_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // Marks a field that has had its quotes, because an empty quoted field leaves `field` just as
    // empty as one not yet started.
    bool was_quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one character: "a""b" gives a"b, and the extra step
            // keeps the second quote from closing the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(field.empty() && !was_quoted) << "a quote inside an unquoted field at byte " << i;
            quoted = was_quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            was_quoted = false;
        } else if (c == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a CR without LF at byte " << i;
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            was_quoted = false;
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "a bare LF at byte " << i;
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "the CSV ends inside a quoted field";
    // Each CRLF clears both, so leftovers mean an unfinished record; empty text passes and gives
    // no records.
    EXPECT_TRUE(record.empty() && field.empty()) << "the last record does not end with CRLF";
    return records;
}

}  // namespace sorvane::testing
