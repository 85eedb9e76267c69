// A cell formula's head and its rewrite as a cell's own formula (see formula_head.hpp).
#include "package/scan/formula_head.hpp"

#include <algorithm>

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

std::optional<SharedGroupKey> FormulaHead::group() const {
    // `kind` is set by `settle`, so a head has no group until it has been settled.
    if (kind != FormulaKind::Shared) return std::nullopt;
    // The index reader decodes the value as written itself.
    return read_shared_group_key(written_si);
}

void FormulaHead::settle() {
    // The written values are kept beside the ones to be decoded, because `group` hands on
    // `written_si` undecoded. `t` has no such twin and is decoded in place.
    si = written_si;
    ref = written_ref;
    r1 = written_r1;
    r2 = written_r2;
    // Nearly every value reads as written: one look at each settles it.
    std::string scratch;
    for (const std::optional<std::string_view>* value : {&t, &si, &ref, &r1, &r2}) {
        // A value that needs no decoding comes back as a view of the same bytes, so a different
        // data pointer shows that it was changed. One such value is enough, as `read_values` goes
        // over all five.
        if (*value && attr_value_text(RawText(**value), scratch).data() != (*value)->data()) {
            read_values();
            break;
        }
    }
    // `t` is compared only after the values are read, so a type written with character references
    // is still recognised.
    if (t == "shared")
        kind = FormulaKind::Shared;
    else if (t == "array")
        kind = FormulaKind::Array;
    else if (t == "dataTable")
        kind = FormulaKind::DataTable;
}

void FormulaHead::read_values() {
    std::optional<std::string_view>* values[] = {&t, &si, &ref, &r1, &r2};
    constexpr std::size_t kValues = std::size(values);
    // Those XML reads otherwise are read into one text the head's copies share.
    std::string read, scratch;
    // Places are noted as offsets, since `read` may reallocate as it grows and is moved
    // afterwards, either of which would leave views dangling. If `ref` decodes to "A1:A3" and `r1`
    // to "B1", their spans are 0 to 5 and 5 to 7.
    std::optional<Span> spans[kValues];
    for (std::size_t i = 0; i < kValues; ++i) {
        const auto& value = *values[i];
        if (!value) continue;
        const std::string_view text = attr_value_text(RawText(*value), scratch);
        if (text.data() == value->data()) continue;
        spans[i] = Span{read.size(), read.size() + text.size()};
        read += text;
    }
    // Shared ownership keeps the views good in copies of the head: they all point into one string
    // that no longer changes. Values without a span go on pointing at the source text.
    read_values_ = std::make_shared<const std::string>(std::move(read));
    for (std::size_t i = 0; i < kValues; ++i)
        if (spans[i]) *values[i] = spans[i]->of(*read_values_);
}

namespace {

// Stores the raw bytes and leaves decoding to `settle`, which must run after the last attribute.
// Other names are ignored, and a repeated name keeps its last value.
void note_attribute(FormulaHead& f, std::string_view name, RawText value) {
    const std::string_view v = value.bytes;
    if (name == "t")
        f.t = v;
    else if (name == "si")
        f.written_si = v;
    else if (name == "ref")
        f.written_ref = v;
    else if (name == "r1")
        f.written_r1 = v;
    else if (name == "r2")
        f.written_r2 = v;
}

}  // namespace

// For a caller that has already split the element. Attribute values that read as written stay
// views of `attrs`, so its buffer must outlive the head.
FormulaHead read_formula_head(std::string_view attrs, std::string_view text, std::size_t lt,
                              std::string_view content) {
    FormulaHead f;
    f.lt = lt;
    f.text = text;
    f.content = content;
    (void)walk_attributes(attrs, 0,
                          [&](std::string_view name, RawText v) { note_attribute(f, name, v); });
    f.settle();
    return f;
}

std::optional<FormulaHead> formula_head_at(std::string_view part, std::size_t lt,
                                           std::string& scratch) {
    FormulaHead f;
    f.lt = lt;
    const auto end =
        walk_attributes(part, xml_tag_name(part, lt).after,
                        [&](std::string_view name, RawText v) { note_attribute(f, name, v); });
    if (!end) return std::nullopt;
    // A self-closing tag has nothing to read, so `text` and `content` keep their defaults.
    if (!end->self_closing) {
        const std::size_t from = end->gt + 1;
        const CharacterData data = read_character_data(part, from, scratch);
        f.text = data.raw.bytes;
        // The end is clamped to the part, so that the length stays right where the character data
        // runs off its end.
        f.content = part.substr(from, std::min(data.end, part.size()) - from);
    }
    f.settle();
    return f;
}

std::string data_table_text(std::string_view attrs) {
    std::string text, scratch;
    (void)walk_attributes(attrs, 0, [&](std::string_view name, RawText v) {
        // Each attribute is written with one space before it and double quotes, whatever the
        // spacing and quotes were, and with its value decoded.
        text += cat(' ', name, "=\"", attr_value_text(v, scratch), '"');
    });
    if (trim_xml_space(attrs).ends_with('/')) text += '/';
    return text;
}

std::optional<FormulaElement> formula_element(std::string_view cell, std::size_t lt) {
    const std::size_t gt = tag_end(cell, lt);
    if (gt == std::string_view::npos) return std::nullopt;
    FormulaElement f;
    // For "<f/>" at 0 the element is 0 to 4 and the text an empty span at 4, just past the tag.
    if (cell[gt - 1] == '/') {
        f.self_closing = true;
        f.element = Span{lt, gt + 1};
        f.text = Span{gt + 1, gt + 1};
    } else if (const ElementEnd element = element_end(cell, lt); element.closed) {
        f.element = Span{lt, element.end};
        f.text = Span{gt + 1, element.close};
    } else {
        // Without a closing tag, the text runs to the next '<' or the end of the cell, and the
        // element ends with it.
        f.text = Span{gt + 1, std::min(cell.find('<', gt + 1), cell.size())};
        f.element = Span{lt, f.text.end};
    }
    return f;
}

std::optional<std::string> write_formula_element(std::string_view part, std::size_t lt,
                                                 std::string_view escaped,
                                                 const FormulaTagEdit& edit) {
    const XmlTagName name = xml_tag_name(part, lt);
    const auto at = [&](std::string_view view) {
        return static_cast<std::size_t>(view.data() - part.data());
    };
    // The prefix includes its colon ("x:" for "<x:f"), and is empty for a plain name. The closing
    // tag repeats it so that the two match.
    const std::string_view prefix = part.substr(lt + 1, at(name.local) - (lt + 1));
    std::string element = cat('<', prefix, 'f');
    const auto tag = walk_attributes(part, name.after, [&](std::string_view n, RawText value) {
        const std::string_view v = value.bytes;
        const bool ref = n == "ref";
        // A cell's own formula drops these three attributes, so `edit.ref` has no effect when
        // `edit.own` is set.
        if (edit.own && (n == "t" || n == "si" || ref)) return;
        // The attribute as written, quotes included.
        element += ' ';
        // Only the value is replaced: the name, the equals sign and the quotes on both sides are
        // copied from the part. An element without a `ref` does not gain one.
        if (ref && edit.ref) {
            element += part.substr(at(n), at(v) - at(n));
            element += *edit.ref;
            element += part[at(v) + v.size()];
        } else {
            element += part.substr(at(n), at(v) + v.size() + 1 - at(n));
        }
    });
    if (!tag) return std::nullopt;
    // The short form is kept only while there is no text. A self-closing tag given text is opened
    // and closed, and an open tag given none becomes an empty pair.
    if (tag->self_closing && escaped.empty()) {
        element += "/>";
        return element;
    }
    element += '>';
    // The text goes in unchanged, so the caller must already have escaped it.
    element += escaped;
    element += cat("</", prefix, "f>");
    return element;
}

}  // namespace belvo::package
