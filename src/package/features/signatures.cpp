// Signature parts: listing them through the tolerant ZIP index, and cutting their
// declarations out of the content types by byte edits, so that the bytes around each
// removed declaration (indentation, line breaks) stay exactly as written.
#include "package/features/signatures.hpp"

#include <utility>

#include "base/text.hpp"
#include "package/splice.hpp"
#include "package/structural/content_types.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

namespace {

constexpr std::string_view kSignatureFolder = "_xmlsignatures/";
constexpr std::string_view kSignaturePartPrefix = "/_xmlsignatures/";

// Either attribute on either kind of declaration marks it as a signature one.
bool declares_signature(const ContentTypeDeclaration& d) {
    return (d.part_name && d.part_name->starts_with(kSignaturePartPrefix)) ||
           (d.extension && equals_ignoring_ascii_case(*d.extension, "sigs"));
}

}  // namespace

PackageResult<std::vector<std::string>> list_signature_parts(std::string_view archive) {
    auto index = BELVO_TRY(index_entries(archive));
    std::vector<std::string> names;
    for (auto& entry : index.entries) {
        if (entry.name.starts_with(kSignatureFolder)) names.push_back(std::move(entry.name));
    }
    return names;
}

PackageResult<std::string> drop_signature_overrides(std::string_view content_types) {
    const ContentTypes types = read_content_types(content_types);
    switch (types.fault) {
        case ContentTypesFault::UnterminatedTag:
            return std::unexpected(
                PackageError::format("unterminated declaration tag in [Content_Types].xml"));
        case ContentTypesFault::OpenElement:
            return std::unexpected(
                PackageError::format("unterminated declaration element in [Content_Types].xml"));
        case ContentTypesFault::None:
            break;
    }
    Splice splice;
    for (const ContentTypeDeclaration& d : types.declarations)
        if (declares_signature(d)) splice.remove(d.begin, d.end - d.begin);
    return splice.apply(content_types);
}

PackageError missing_content_types_error() {
    return PackageError::format("signed workbook is missing [Content_Types].xml");
}

}  // namespace belvo::package
