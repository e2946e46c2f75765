// Whole-file reading for what the clients send (attachments, uploads).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::inet {

// The file's bytes, or no value when it cannot be opened or read completely.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace platform::inet
