// Whole input files read for the package roads, failures as the layer's io errors.
#include "package/file_read.hpp"

#include "base/file.hpp"
#include "base/strcat.hpp"

namespace belvo::package {

PackageError file_error(const std::string& path, const FileError& error) {
    if (error.code) return PackageError::io(error.code);
    return PackageError{PackageError::Kind::Io, cat(path, " is ", error.message()), {}};
}

PackageResult<std::string> read_regular_file(const std::string& path) {
    auto bytes = belvo::read_regular_file<std::string>(path);
    if (bytes) return std::move(*bytes);
    return std::unexpected(file_error(path, bytes.error()));
}

}  // namespace belvo::package
