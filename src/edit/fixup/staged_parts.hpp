// The parts one edit's fix-ups rewrite, held back from the store until every pass has run so
// that a refused edit leaves the store as it was.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/fixup/part_store.hpp"
#include "package/error.hpp"

namespace belvo::edit {

class StagedParts {
  public:
    explicit StagedParts(PartStore& store) : store_(store) {}

    PartStore& store() { return store_; }

    // A part's current bytes: as staged, else as the store holds them; null when missing.
    [[nodiscard]] package::PackageResult<const std::string*> get(std::string_view name);
    void stage(std::string_view name, std::string bytes);

    // Runs `fix` over the current bytes of `name` (a missing part is skipped) and stages
    // what it gives. The store's inflated copy is let go of either way (a part staged is read
    // from the stage), so that a pass over every sheet holds one original at a time.
    template <class Fix>
    package::PackageResult<void> rewrite(std::string_view name, Fix&& fix) {
        auto bytes = BELVO_TRY(get(name));
        if (!bytes) return {};
        package::PackageResult<std::optional<std::string>> fixed = fix(std::string_view(*bytes));
        BELVO_CHECK(fixed);
        if (*fixed) stage(name, std::move(**fixed));
        store_.forget(name);
        return {};
    }

    // Puts every staged part into the store; their names in the order first staged.
    std::vector<std::string> commit();

  private:
    PartStore& store_;
    std::deque<std::pair<std::string, std::string>> staged_;
};

}  // namespace belvo::edit
