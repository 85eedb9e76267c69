// What a package's signature parts say of themselves: signing time and certificate subject.
#include "features/inventory/signatures.hpp"

#include <utility>

#include "base/expected.hpp"
#include "base/text.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_text.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

constexpr std::string_view kSignatureFolder = "_xmlsignatures/";

// The text of the first element `name` of `part`, trimmed; none when empty or absent.
std::optional<std::string> trimmed_text(std::string_view part, std::string_view name) {
    const auto text = package::element_text(part, name);
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

package::PackageResult<bool> has_signature_parts(std::string_view archive) {
    const auto index = BELVO_TRY(package::index_entries(archive));
    for (const auto& entry : index.entries) {
        if (entry.name.starts_with(kSignatureFolder)) return true;
    }
    return false;
}

package::PackageResult<std::vector<SignatureInfo>> read_signature_info(std::string_view archive) {
    auto index = BELVO_TRY(package::index_entries(archive));
    std::vector<SignatureInfo> infos;
    package::InflateBudget budget(archive);
    for (auto& entry : index.entries) {
        if (!entry.name.starts_with(kSignatureFolder) || entry.name.ends_with(".sigs")) continue;
        auto part = package::read_indexed_part_text(archive, entry, budget);
        // A damaged part is left out; a package whose entries overlap is refused.
        if (!part && budget.refused()) return std::unexpected(std::move(part.error()));
        if (!part) continue;
        SignatureInfo info{std::move(entry.name), std::nullopt, std::nullopt};
        if (const auto time = package::find_start_tag(*part, 0, "SignatureTime"))
            info.signed_at = trimmed_text(std::string_view(*part).substr(*time + 1), "Value");
        info.signer_hint = trimmed_text(*part, "X509SubjectName");
        infos.push_back(std::move(info));
    }
    return infos;
}

}  // namespace belvo::features
