// The shared zero block behind every all-null column. One mutex guards the current
// block; it is the layer's only mutable global and only ever grows, doubling, so the
// lock is taken briefly and rarely contended.
#include "arrow/buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace belvo::arrow {

namespace {

// Large enough for the validity and values of a 64-bit column of 64 Ki rows, so the
// common cases never replace the block.
constexpr std::int64_t kInitialZeroBytes = std::int64_t{1} << 19;

struct ZeroBlock {
    std::mutex lock;
    std::shared_ptr<const std::uint8_t> data;
    std::int64_t size = 0;
};

// Never destroyed: arrays may outlive static destruction (the interpreter can drop the
// last pyarrow reference after it), and each of them holds its own reference anyway.
ZeroBlock& zero_block() {
    static ZeroBlock* block = new ZeroBlock;
    return *block;
}

std::shared_ptr<const std::uint8_t> calloc_block(std::int64_t bytes) {
    void* p = std::calloc(static_cast<std::size_t>(bytes), 1);
    if (p == nullptr) throw std::bad_alloc();
    return std::shared_ptr<const std::uint8_t>(
        static_cast<const std::uint8_t*>(p),
        [](const std::uint8_t* q) { std::free(const_cast<std::uint8_t*>(q)); });
}

}  // namespace

Buffer zero_buffer(std::int64_t bytes) {
    if (bytes <= 0) bytes = 0;
    ZeroBlock& block = zero_block();
    std::lock_guard guard(block.lock);
    if (block.size < bytes || block.data == nullptr) {
        std::int64_t grown = std::max({bytes, 2 * block.size, kInitialZeroBytes});
        block.data = calloc_block(grown);
        block.size = grown;
    }
    return Buffer(block.data, bytes);
}

}  // namespace belvo::arrow
