#pragma once
// Lexical path handling for the files the service reads: a folder and a
// name joined, and a path cleaned, by text alone (nothing is looked up on
// disk, so links are not resolved).
#include <string>
#include <string_view>

namespace waymarrow {

// Joins folder and name with "/" and cleans the result lexically.
std::string joinPath(std::string_view folder, std::string_view name);

// Lexical cleaning: repeated slashes, "." and ".." segments, trailing slash.
std::string cleanPath(std::string_view path);

}  // namespace waymarrow
