// What a package's signature parts say of themselves: signing time and certificate subject.
#include "features/inventory/signatures.hpp"

#include <utility>

#include "base/expected.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_text.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

constexpr std::string_view kSignatureFolder = "_xmlsignatures/";

struct Content {
    std::size_t gt = 0;     // the '>' ending the start tag
    std::size_t close = 0;  // the '<' of the first matching close tag after it
};

// The first element `name` at or after `from`: its start tag's '>' and its close tag.
std::optional<Content> find_element_content(std::string_view part, std::size_t from,
                                            std::string_view name) {
    const auto lt = package::find_start_tag(part, from, name);
    if (!lt) return std::nullopt;
    const std::size_t gt = package::tag_end(part, *lt);
    if (gt == std::string_view::npos) return std::nullopt;
    const auto close = package::find_close_tag(part, gt + 1, name);
    if (!close) return std::nullopt;
    return Content{gt, *close};
}

// The element's raw text (entities kept), trimmed; none when empty or absent.
std::optional<std::string> trimmed_text(std::string_view part, std::optional<Content> content) {
    if (!content) return std::nullopt;
    std::string text = utf8_lossy(part.substr(content->gt + 1, content->close - content->gt - 1));
    const std::string_view trimmed = trim_white_space(text);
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
        if (const auto time = find_element_content(*part, 0, "SignatureTime"))
            info.signed_at =
                trimmed_text(*part, find_element_content(*part, time->gt + 1, "Value"));
        info.signer_hint = trimmed_text(*part, find_element_content(*part, 0, "X509SubjectName"));
        infos.push_back(std::move(info));
    }
    return infos;
}

}  // namespace belvo::features
