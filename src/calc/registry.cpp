// Registry build and lookup. Names are short, so lookup folds the name into a stack buffer
// and finds it without allocating; a name longer than any registered one cannot match.
#include "calc/registry.hpp"

#include <array>

#include "base/text.hpp"
#include "calc/functions/families.hpp"

namespace belvo::calc {

namespace {

// Longer than every worksheet function name (the longest are under 20 bytes).
constexpr std::size_t kMaxNameBytes = 64;

}  // namespace

namespace {

ParamKind kind_of_letter(char c) {
    return c == 'w' ? ParamKind::Whole : c == 'e' ? ParamKind::Each : ParamKind::One;
}

}  // namespace

ParamKind FunctionSpec::shaped_param_kind(std::size_t i) const {
    const std::size_t star = params.find('*');
    if (star == std::string_view::npos)
        return kind_of_letter(params[std::min(i, params.size() - 1)]);
    if (i < star) return kind_of_letter(params[i]);
    const std::string_view repeat = params.substr(star + 1);
    return kind_of_letter(repeat[(i - star) % repeat.size()]);
}

void FunctionRegistry::insert(const FunctionSpec& spec) {
    std::string key(spec.name);
    for (char& c : key)
        c = ascii_lower(c);
    map_.insert_or_assign(std::move(key), &spec);
}

const FunctionSpec* FunctionRegistry::find(std::string_view name) const {
    if (name.size() > kMaxNameBytes) return nullptr;
    std::array<char, kMaxNameBytes> folded;
    for (std::size_t i = 0; i < name.size(); ++i)
        folded[i] = ascii_lower(name[i]);
    const auto it = map_.find(std::string_view(folded.data(), name.size()));
    return it == map_.end() ? nullptr : it->second;
}

FunctionRegistry build_function_registry() {
    FunctionRegistry registry;
    for (const FamilyRows rows : kFunctionFamilies)
        for (const FunctionSpec& spec : rows())
            registry.insert(spec);
    return registry;
}

const FunctionRegistry& function_registry() {
    static const FunctionRegistry registry = build_function_registry();
    return registry;
}

}  // namespace belvo::calc
