#pragma once
// The report's exact JSON text: compact, fields in record order, maps in byte
// order of their keys, strings escaped the way the front end expects
// (HTML-safe: <, > and & as \u003c, \u003e, \u0026; invalid UTF-8 as \ufffd).
#include <string>
#include <string_view>

#include <boost/container/string.hpp>

#include "report/save.h"

namespace waymarrow {

// The report's text as it is written: its room is made without being
// zero-filled first, as every byte of it is written at once.
using ReportText = boost::container::string;

// Appends the JSON text of `report` to `out` (no trailing newline).
void appendReportJson(ReportText& out, const Save& report);
// The same, for callers that want a string (a copy of the text).
void appendReportJson(std::string& out, const Save& report);

// Appends `text` as a quoted JSON string with the report's escaping rules.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace waymarrow
