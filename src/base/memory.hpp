// What a conversion may commit before it starts: the memory this process could ever hold.
// A conversion that must write more than this is refused up front, with the estimate in its
// message, rather than failing part-way through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace belvo {

// The machine's physical memory, or the process's address-space limit when that is lower.
std::uint64_t memory_budget_bytes();

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages:
// a large buffer about to be written end to end then faults once per 2 MiB, not per 4 KiB.
// Only a hint; nothing changes where the system does not take it.
void prefer_huge_pages(const void* data, std::size_t bytes);

// "512 B", "3.2 MiB", "32.0 GiB": a size for a message.
std::string byte_size_text(std::uint64_t bytes);

}  // namespace belvo
