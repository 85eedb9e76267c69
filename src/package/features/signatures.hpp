// Digital-signature parts of a package. Any change to a signed package breaks its
// signature, so a save of an edited workbook drops the parts under "_xmlsignatures/", the
// package's relationships to them and their declarations in "[Content_Types].xml"; these are
// the pieces of that operation that know the signature parts: the archive's, the package's
// relationships to them and which declarations name them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/vocab/content_types.hpp"

namespace belvo::package {

// Names of the entries under "_xmlsignatures/" (the folder entry included), in
// central-directory order. Entries with damaged central records are not listed.
PackageResult<std::vector<std::string>> list_signature_parts(std::string_view archive);

// Whether a declaration of "[Content_Types].xml" is a signature one: the Override of a
// signature part or the Default of the "sigs" extension.
bool declares_signature(const ContentTypeDeclaration& d);

// The package's relationships part ("_rels/.rels") without its relationships to the signature
// parts: the signature origin's, and any other that targets a part under "_xmlsignatures/".
// None when none goes; a relationship cut off is a Format error.
PackageResult<std::optional<std::string>> drop_signature_relationships(std::string_view root_rels);

// The errors of a signed package that has no "[Content_Types].xml", or no "_rels/.rels".
PackageError missing_content_types_error();
PackageError missing_root_relationships_error();

}  // namespace belvo::package
