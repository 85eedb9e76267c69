// A whole input file as the package roads read it: the base layer's regular-file read with
// its failure as an io error that names the file (the system's error, or "<path> is not a
// regular file"), for the roads that read two files and the user who reads the message.
#pragma once

#include <string>
#include <string_view>

#include "base/file.hpp"

#include "package/error.hpp"

namespace belvo::package {

[[nodiscard]] PackageResult<std::string> read_regular_file(const std::string& path);

// A failure to open or read `path` as that read reports it.
PackageError file_error(const std::string& path, const FileError& error);

// An io error about the file at `path` named by it ("<path>: <the system's error>"), as a
// read names its input and a write its output; any other error, or one that names the file
// already, as it is.
PackageError naming_file(std::string_view path, PackageError error);

}  // namespace belvo::package
