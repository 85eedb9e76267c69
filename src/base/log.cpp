// The process's log sink and the per-thread capture of records into buffers.
#include "base/log.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace belvo::log {

namespace {
std::atomic<Sink> g_sink{nullptr};
thread_local Buffer* t_buffer = nullptr;
thread_local std::size_t t_key = 0;
}  // namespace

bool install(Sink sink) {
    Sink expected = nullptr;
    return g_sink.compare_exchange_strong(expected, sink);
}

void Buffer::add(std::size_t key, Level level, std::string_view target,
                 std::string_view message) {
    const std::lock_guard lock(mutex_);
    records_.push_back({key, level, std::string(target), std::string(message)});
}

void Buffer::emit_all() {
    std::vector<Record> records;
    {
        const std::lock_guard lock(mutex_);
        records.swap(records_);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.key < b.key; });
    for (const Record& r : records)
        emit(r.level, r.target, r.message);
}

Capture::Capture(Buffer& buffer, std::size_t key)
    : previous_buffer_(std::exchange(t_buffer, &buffer)),
      previous_key_(std::exchange(t_key, key)) {}

Capture::~Capture() {
    t_buffer = previous_buffer_;
    t_key = previous_key_;
}

void emit(Level level, std::string_view target, std::string_view message) {
    if (level == Level::Trace) return;
    // Nothing installed means nothing would ever be shown: skip the copy into a buffer.
    Sink sink = g_sink.load(std::memory_order_acquire);
    if (!sink) return;
    if (t_buffer) {
        t_buffer->add(t_key, level, target, message);
        return;
    }
    sink(level, target, message);
}

}  // namespace belvo::log
