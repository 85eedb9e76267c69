// A whole input file as the package roads read it: the base layer's regular-file read with
// its failure as an io error (the system's error, or "<path> is not a regular file").
#pragma once

#include <string>

#include "base/file.hpp"

#include "package/error.hpp"

namespace belvo::package {

[[nodiscard]] PackageResult<std::string> read_regular_file(const std::string& path);

// A failure to open or read `path` as that read reports it.
PackageError file_error(const std::string& path, const FileError& error);

}  // namespace belvo::package
