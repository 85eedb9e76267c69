// Whole input files read for the package roads, failures as the layer's io errors, each
// naming its file.
#include "package/file_read.hpp"

#include "base/file.hpp"
#include "base/strcat.hpp"

namespace belvo::package {

PackageError file_error(const std::string& path, const FileError& error) {
    if (error.code) return naming_file(path, PackageError::io(error.code));
    return PackageError{PackageError::Kind::Io, cat(path, " is ", error.message()), {}};
}

PackageError naming_file(std::string_view path, PackageError error) {
    if (error.kind != PackageError::Kind::Io || error.message.starts_with(path)) return error;
    error.message = cat(path, ": ", error.message);
    return error;
}

PackageResult<std::string> read_regular_file(const std::string& path) {
    auto bytes = belvo::read_regular_file<std::string>(path);
    if (bytes) return std::move(*bytes);
    return std::unexpected(file_error(path, bytes.error()));
}

}  // namespace belvo::package
