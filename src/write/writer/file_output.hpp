// Writing a file so that a failed or killed write never damages what was there, for every
// road that writes a workbook file (the writers, repair, the editor). The bytes go to a
// temporary file in the directory of the file the target names, are flushed to disk, and
// the temporary is renamed over that file; the directory is flushed after. A symbolic link
// is written through, so the link stays and the file it names is replaced; the replaced
// file's permission bits are kept. A target that exists and is not a regular file (a
// directory, a device, a FIFO) is refused before anything is opened.
//
// The temporary is unnamed where the file system has such files, so a process killed while
// writing leaves nothing visible; it gets a name only once complete, just before the
// rename. Otherwise it is created under a name of its own (".NAME.belvo-PID-N.tmp"),
// exclusively and never through a link. Each write also removes from its directory the
// temporaries of that naming whose process no longer runs.
#pragma once

#include <filesystem>
#include <functional>

#include "package/zip_stream_writer.hpp"
#include "write/error.hpp"

namespace belvo::write {

// `fill` writes the whole file and hands it back open; on error it has closed it.
using FileFill = std::function<WriteResult<package::SeekableFile>(package::SeekableFile)>;

// A target that exists and is not a regular file fails with the kind `Refused`, naming it.
[[nodiscard]] WriteResult<void> replace_file(const std::filesystem::path& target,
                                             const FileFill& fill);

// How the temporary file is made; replace_file takes the first the system allows.
enum class TemporaryFile : std::uint8_t { Unnamed, Named };
[[nodiscard]] WriteResult<void> replace_file(const std::filesystem::path& target,
                                             const FileFill& fill, TemporaryFile kind);

}  // namespace belvo::write
