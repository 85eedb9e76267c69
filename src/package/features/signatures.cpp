// Signature parts: listing them through the tolerant ZIP index, and cutting the package's
// relationships to them out by byte edits, so that the bytes around each removed element
// (indentation, line breaks) stay exactly as written.
#include "package/features/signatures.hpp"

#include <utility>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/relationship_types.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

namespace {

constexpr std::string_view kSignatureFolder = "_xmlsignatures/";
constexpr std::string_view kSignaturePartPrefix = "/_xmlsignatures/";

}  // namespace

bool declares_signature(const ContentTypeDeclaration& d) {
    return (d.part_name && d.part_name->starts_with(kSignaturePartPrefix)) ||
           (d.extension && equals_ignoring_ascii_case(*d.extension, "sigs"));
}

PackageResult<std::vector<std::string>> list_signature_parts(std::string_view archive) {
    auto index = BELVO_TRY(index_entries(archive));
    std::vector<std::string> names;
    for (auto& entry : index.entries) {
        if (entry.name.starts_with(kSignatureFolder)) names.push_back(std::move(entry.name));
    }
    return names;
}

PackageResult<std::optional<std::string>> drop_signature_relationships(std::string_view root_rels) {
    return drop_relationships(root_rels, kRootRelationshipsPart, [](const RelationshipTag& rel) {
        return relationship_type::is(rel.type, relationship_type::kSignatureOrigin) ||
               rel.target.starts_with(kSignatureFolder) ||
               rel.target.starts_with(kSignaturePartPrefix);
    });
}

PackageError missing_content_types_error() {
    return PackageError::format("signed workbook is missing [Content_Types].xml");
}

PackageError missing_root_relationships_error() {
    return PackageError::format(cat("signed workbook is missing ", kRootRelationshipsPart));
}

}  // namespace belvo::package
