// A file that a reader sees whole or not at all: written under a temporary name in its own folder,
// then renamed into place.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `path` can be written as replaceFile writes it: not a folder, and its folder takes a new
// file. An empty text, or why not ("Is a directory", "Permission denied", ...). Leaves nothing.
std::string checkReplaceable(const std::string& path);
// Writes `text` to a new file beside `path` and renames it to `path`, so that a reader finds the
// old file or the whole new one. An empty text, or why it failed (the temporary file removed).
std::string replaceFile(const std::string& path, std::string_view text);

}  // namespace platform
