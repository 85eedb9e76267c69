// The edit model behind the lock that an editable workbook and all its sheet objects share.
// A fault inside (an internal error thrown while the lock is held) poisons the lock: the
// model may be half changed, so every later use is refused until the file is opened again.
#pragma once

#include <expected>
#include <mutex>
#include <type_traits>
#include <utility>

#include "base/expected.hpp"
#include "edit/overlay/model.hpp"

namespace belvo::edit {

// The lock was poisoned by an earlier fault.
struct Poisoned {};

class LockedModel {
  public:
    explicit LockedModel(EditModel model) : model_(std::move(model)) {}
    LockedModel(const LockedModel&) = delete;
    LockedModel& operator=(const LockedModel&) = delete;

    // Runs `work(model)` with the lock held and gives its result.
    template <class F>
    auto with(F&& work) -> Expected<std::invoke_result_t<F&, EditModel&>, Poisoned> {
        using R = std::invoke_result_t<F&, EditModel&>;
        const std::lock_guard lock(mutex_);
        if (poisoned_) return std::unexpected(Poisoned{});
        try {
            if constexpr (std::is_void_v<R>) {
                work(model_);
                return {};
            } else {
                return work(model_);
            }
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

  private:
    std::mutex mutex_;
    bool poisoned_ = false;
    EditModel model_;
};

}  // namespace belvo::edit
