// Threaded comments and persons read from every part that holds them and written back whole.
#include "features/comments/threaded_comments.hpp"

#include "base/expected.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/part_text.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/zipmin.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::features {

namespace {

// Both writers below start their output with this, line break included, so the root element begins
// on the second line.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Beside the workbook part, in whichever case its relationship spells its folder.
constexpr std::string_view kCommentPrefix = "threadedComments/threadedComment";
constexpr std::string_view kPersonPrefix = "persons/person";

// The size check comes first because `substr` throws when its start lies past the end of the name;
// the 4 is the length of ".xml", which keeps the prefix and the extension from overlapping. With
// the folder "xl/" (3) and the comment prefix (32), a name needs at least 39 characters, so
// "xl/threadedComments/threadedComment1.xml" (40) passes. Only the folder is compared without
// regard to case, and whatever stands between prefix and extension is accepted, a number or
// nothing.
bool part_name_matches(std::string_view name, std::string_view folder, std::string_view prefix) {
    return name.size() >= folder.size() + prefix.size() + 4 &&
           package::same_part_name(name.substr(0, folder.size()), folder) &&
           name.substr(folder.size()).starts_with(prefix) && name.ends_with(".xml");
}

bool has_root(std::string_view part, std::string_view root) {
    return package::find_start_tag(part, 0, root).has_value();
}

// Writes its own leading space, so calls can follow an element name or one another directly. The
// value is escaped but `name` goes out as it is, so it must already be a valid attribute name.
void push_attr(std::string& out, std::string_view name, std::string_view value) {
    out.push_back(' ');
    out.append(name);
    out.append("=\"");
    write::escape_xstring(out, value, true);
    out.push_back('"');
}

}  // namespace

package::PackageResult<std::vector<package::ThreadedCommentEntry>> parse_threaded_comments_part(
    std::string_view part) {
    // An empty part counts as holding no comments; tested after the root check it would be a
    // Format error instead.
    if (part.empty()) return {};
    if (!has_root(part, "ThreadedComments"))
        return std::unexpected(package::PackageError::format(
            "threadedComments part: missing <ThreadedComments> root"));
    return package::read_threaded_comment_part(part);
}

package::PackageResult<std::vector<package::PersonEntry>> parse_persons_part(
    std::string_view part) {
    // Empty text gives an empty list here too, before the root is asked for.
    if (part.empty()) return {};
    if (!has_root(part, "personList"))
        return std::unexpected(
            package::PackageError::format("persons part: missing <personList> root"));
    return package::read_persons(part);
}

package::PackageResult<ThreadedCommentParts> collect_threaded_comments(std::string_view archive) {
    const auto index = BELVO_TRY(package::index_entries(archive));
    // Any problem in the index refuses the whole archive, and only the first one is reported.
    if (!index.problems.empty())
        return std::unexpected(
            package::PackageError::format("corrupt central directory: " + index.problems.front()));
    // One budget serves the opener and every part read below, so what they inflate is counted
    // together and not part by part.
    ThreadedCommentParts out;
    package::InflateBudget budget(archive);
    package::WorkbookOpener opener(package::archive_parts(archive, budget));
    const std::string workbook = BELVO_TRY(opener.workbook_path());
    // A view derived from `workbook`, which therefore has to stay alive through both loops.
    const std::string_view folder = package::folder_of(workbook);
    // Parts are chosen by name alone and their comments joined in index order; the first part that
    // fails to read or parse ends the call with its error, and nothing collected so far is
    // returned.
    for (const auto& entry : index.entries) {
        if (!part_name_matches(entry.name, folder, kCommentPrefix)) continue;
        const std::string part = BELVO_TRY(package::read_indexed_part_text(archive, entry, budget));
        auto comments = BELVO_TRY(parse_threaded_comments_part(part));
        out.comments.insert(out.comments.end(), std::make_move_iterator(comments.begin()),
                            std::make_move_iterator(comments.end()));
    }
    for (const auto& entry : index.entries) {
        if (!part_name_matches(entry.name, folder, kPersonPrefix)) continue;
        const std::string part = BELVO_TRY(package::read_indexed_part_text(archive, entry, budget));
        auto persons = BELVO_TRY(parse_persons_part(part));
        out.persons.insert(out.persons.end(), std::make_move_iterator(persons.begin()),
                           std::make_move_iterator(persons.end()));
    }
    return out;
}

// An empty span still gives the declaration and a root element without children.
std::string write_threaded_comments_xml(std::span<const package::ThreadedCommentEntry> comments) {
    std::string out;
    // A size estimate to limit reallocation, not a bound: two comments reserve 480 bytes, and
    // longer texts simply grow the string.
    out.reserve(160 + 160 * comments.size());
    out.append(kDeclaration);
    out.append("<ThreadedComments xmlns=\"");
    out.append(package::xmlns::kThreadedComments);
    out.append("\">");
    for (const auto& c : comments) {
        out.append("<threadedComment");
        push_attr(out, "ref", c.ref);
        // An absent value leaves the attribute out, while one that is present but empty is written
        // as an empty attribute; `parentId` below works the same way.
        if (c.datetime) push_attr(out, "dT", *c.datetime);
        push_attr(out, "personId", c.person_id);
        push_attr(out, "id", c.id);
        if (c.parent_id) push_attr(out, "parentId", *c.parent_id);
        out.append("><text>");
        // The flag is false for element text and true for the attribute values in `push_attr`.
        write::escape_xstring(out, c.text, false);
        out.append("</text></threadedComment>");
    }
    out.append("</ThreadedComments>");
    return out;
}

std::string write_persons_xml(std::span<const package::PersonEntry> persons) {
    std::string out;
    out.reserve(160 + 96 * persons.size());
    out.append(kDeclaration);
    out.append("<personList xmlns=\"");
    out.append(package::xmlns::kThreadedComments);
    out.append("\" xmlns:x=\"");
    out.append(package::xmlns::kSpreadsheetMain);
    out.append("\">");
    for (const auto& p : persons) {
        out.append("<person");
        push_attr(out, "displayName", p.display_name);
        push_attr(out, "id", p.id);
        out.append("/>");
    }
    out.append("</personList>");
    return out;
}

}  // namespace belvo::features
