#pragma once
// Properties of the report and of JSON reply bodies that every fuzz target
// checks: the text parses as JSON, the indented layout re-compacts to the
// compact text, counters are never negative, and the counter relations each
// reader guarantees hold.
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/save.h"

namespace waymarrow::fuzz {

// The JSON text with the white space between tokens removed; string
// contents are copied as they stand, escapes included.
std::string compactJson(std::string_view text);

// Parses `text` with Boost.JSON (which also insists on valid UTF-8) into
// `storage`; a failure breaks the property named by `what`.
boost::json::value parseJson(std::string_view text, std::string_view what,
                             boost::json::storage_ptr storage = {});

// Checks a reply body: ends with exactly one line feed, parses as JSON, and
// when it is indented it re-compacts to `compact` (without the line feed)
// and follows the indented layout's rules.
void checkJsonBody(std::string_view body, std::string_view compact);

// Which reader built a report, for the relations only that reader keeps.
enum class ReportKind { Written, NoSpoiler, Spoiler };

// Writes `report` as JSON, parses it back and checks the properties of
// `kind`; also lays it out indented and checks the round trip. Returns the
// compact text.
std::string checkReport(const Save& report, ReportKind kind);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool validUtf8(std::string_view text);

// A JSON string written from `original`: the same text when `original` is
// valid UTF-8, otherwise valid text holding U+FFFD where bytes were bad.
void checkString(const boost::json::value& written, std::string_view original,
                 std::string_view what);

// The number of doors in the door tables.
std::int64_t doorCount();

}  // namespace waymarrow::fuzz
