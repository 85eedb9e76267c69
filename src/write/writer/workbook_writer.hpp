// The two whole-workbook writers: the in-memory one (the package assembled as bytes, sheets
// serialised and deflated in parallel on the worker pool in batches that fit the write
// budget) and the streaming one (each part written into its entry of the output file as it
// is produced, one sheet at a time on the calling thread). Both give the same parts with
// the same bytes in the same order; they differ only in scheduling and in what they hold.
//
// A file target is written through a temporary file beside it that is renamed over the
// target once complete, so a failed write leaves an existing target as it was.
//
// None of these touches Python; the caller releases the interpreter lock around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "package/zip_stream_writer.hpp"
#include "write/error.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::write {

// The archive bytes. The error branch exists for the shared result type; building in
// memory never takes it.
[[nodiscard]] WriteResult<std::string> write_workbook_to_bytes(const WorkbookSpec& spec);
// The same for a workbook the caller gives up: sheets that must be copied to be written (for
// their styles or their order) give up their rows instead of being copied whole.
[[nodiscard]] WriteResult<std::string> write_workbook_to_bytes(WorkbookSpec&& spec);

// write_workbook_to_bytes, then the bytes to `path` (through a temporary file in its
// directory). The error is the I/O error of the file output.
[[nodiscard]] WriteResult<void> write_workbook_file(const WorkbookSpec& spec,
                                                    const std::filesystem::path& path);
[[nodiscard]] WriteResult<void> write_workbook_file(WorkbookSpec&& spec,
                                                    const std::filesystem::path& path);

// Streams the package into `path` (through a temporary file in its directory).
[[nodiscard]] WriteResult<void> stream_workbook_file(const std::filesystem::path& path,
                                                     const WorkbookSpec& spec);
[[nodiscard]] WriteResult<void> stream_workbook_file(const std::filesystem::path& path,
                                                     WorkbookSpec&& spec);

// Streams the package into an open file and hands the file back, still open; on error the
// file has been closed.
[[nodiscard]] WriteResult<package::SeekableFile> stream_workbook_to_file(
    const WorkbookSpec& spec, package::SeekableFile file);

// The byte budget of one parallel batch of sheets for a `BELVO_WRITE_BUDGET_MB` text
// (nullopt: unset): 256 MiB unless the text is a positive decimal (optional leading '+')
// within 64 bits; from 2^44 MiB on, no limit (the largest u64).
[[nodiscard]] std::uint64_t parse_write_budget(std::optional<std::string_view> text);
// The budget the environment sets now.
[[nodiscard]] std::uint64_t write_budget_bytes();

}  // namespace belvo::write
