#pragma once
// One thing worth telling the user about settings.json, found while decoding
// it or when its paths are looked at on disk at start-up; logged as a
// warning with its message, then "key" (when it names one) and its fields.
#include <string>
#include <vector>

#include "log/log_field.h"

namespace waymarrow {

// Malformed JSON (fields "error", "line" and "column", the column counted
// in characters) and a first value that is no object ("type") are about the
// file as a whole and name no key. A member of the wrong type ("type") and
// one with an unknown key name the key as the file spells it; what is wrong
// with a path names the setting's own key (and for most "path").
struct SettingsProblem {
  enum class Kind {
    Malformed,
    NotAnObject,
    WrongType,
    UnknownKey,
    MoreMemberProblems,  // "count" of members not listed one by one
    EmptyPath,
    ControlCharacter,
    NotUtf8,
    // What the file system says about a path at start-up.
    HomeShorthand,
    NotFound,
    NotAFolder,
    NoSave,
    NotAFile,
    Unreachable,
  };
  Kind kind = Kind::Malformed;
  std::string message;
  std::string key;  // "" for the file as a whole
  std::vector<OwnedLogField> fields;
};

}  // namespace waymarrow
