// Log records of the system. One sink per process (the Python logging bridge) receives
// them; before it is installed records are dropped. Targets are module paths such as
// "belvo::types::dtype"; the bridge turns them into logger names.
//
// A thread may route its records into a buffer instead of the sink (`Capture`): pool
// tasks do, so that a worker never calls the sink (which takes the interpreter lock), and
// the thread that started the work emits them afterwards, in task order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/strcat.hpp"

namespace belvo::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using Sink = void (*)(Level level, std::string_view target, std::string_view message);

// Installs the process's sink. Returns false, leaving the first sink in place, when one
// is already installed.
bool install(Sink sink);

// Records held back for a later `emit_all`. Threads may add to one buffer at once; each
// record carries the key of its producer (a task index), and `emit_all` keeps key order,
// then arrival order, so the output does not depend on how tasks were scheduled.
class Buffer {
  public:
    struct Record {
        std::size_t key;
        Level level;
        std::string target;
        std::string message;
    };

    void add(std::size_t key, Level level, std::string_view target, std::string_view message);
    // Hands every record to `emit` on the calling thread (so to an enclosing capture, if
    // any) and empties the buffer.
    void emit_all();

  private:
    std::mutex mutex_;
    std::vector<Record> records_;
};

// Routes the calling thread's records into `buffer` under `key` for the guard's lifetime;
// guards nest, the innermost wins.
class Capture {
  public:
    Capture(Buffer& buffer, std::size_t key);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

  private:
    Buffer* previous_buffer_;
    std::size_t previous_key_;
};

// Trace records never reach the sink.
void emit(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, const Args&... args) {
    emit(Level::Error, target, cat(args...));
}
template <class... Args>
void warn(std::string_view target, const Args&... args) {
    emit(Level::Warn, target, cat(args...));
}
template <class... Args>
void info(std::string_view target, const Args&... args) {
    emit(Level::Info, target, cat(args...));
}

}  // namespace belvo::log
