// A part's names as a namespace-aware parser reads them (see namespaces.hpp).
#include "package/decode/namespaces.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/pool.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size() && is_xml_space(s[i]))
        ++i;
    return i;
}

// The root's start tag: where it ends, and the default namespace it declares where its own name
// is unprefixed (the default is then the root's namespace).
struct Root {
    std::size_t gt = npos;
    std::optional<std::string> default_uri;
};

// What a declaration of `prefix` (empty: the default) to `uri` means to the scanners: true when
// they read the names it binds as the namespace they are in. An unprefixed name is read as the
// part's own: the default is the root's known namespace, never Markup Compatibility's, whose
// elements the walks know by their prefix, and an element inside declares no other.
bool declared_as_written(std::string_view prefix, std::string_view uri, bool on_root,
                         const Root& root) {
    if (prefix.empty()) {
        return on_root ? root.default_uri == uri && xmlns::is_format_namespace(uri) &&
                             uri != xmlns::kMarkupCompatibility
                       : root.default_uri == uri;
    }
    if (xmlns::is_format_namespace(uri)) return xmlns::binds_as_written(prefix, uri);
    return !xmlns::is_format_prefix(prefix) && prefix != "xmlns";
}

// The prefix (empty for none) and local part of a qualified name; none for a name XML's
// namespaces refuse (an empty part, a second ':').
struct QName {
    std::string_view prefix;
    std::string_view local;
};

std::optional<QName> split_qname(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == npos) return QName{{}, name};
    const std::string_view local = name.substr(colon + 1);
    if (colon == 0 || local.empty() || local.find(':') != npos) return std::nullopt;
    return QName{name.substr(0, colon), local};
}

// Text for an attribute value in double quotes.
void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
}

bool is_prefix_list(std::string_view local) {
    return local == "Ignorable" || local == "ProcessContent" || local == "MustUnderstand" ||
           local == "PreserveElements" || local == "PreserveAttributes";
}

class Respeller {
  public:
    explicit Respeller(std::string_view in) : in_(in) { out_.reserve(in.size() + 512); }

    std::optional<std::string> run();

  private:
    struct Binding {
        std::string_view prefix;
        std::string uri;
    };
    struct Open {
        std::string_view written;  // the name as written, which its close tag repeats
        std::size_t name_at = 0;   // where its name begins in the output
        std::size_t name_size = 0;
        std::size_t bindings = 0;  // the bindings in scope outside it
        std::string_view default_out;
    };
    struct Spelling {
        std::string uri;
        std::string prefix;
    };
    struct Attribute {
        std::string_view name;
        RawText value;
    };

    std::optional<std::string_view> resolve(std::string_view prefix) const;
    std::string_view prefix_for(std::string_view uri, std::string_view written);
    bool start_tag(const WalkedTag& tag);
    bool close_tag(const WalkedTag& tag);
    // A list of prefixes (or of qualified names) in the value of attribute `raw`, each prefix
    // renamed as its namespace is.
    std::string renamed_list(RawText raw);

    std::string_view in_;
    std::string out_;
    std::vector<Binding> bindings_;
    std::vector<Open> open_;
    std::vector<Spelling> spellings_;
    std::string root_default_;  // the namespace the root's unprefixed names take, or none
    std::size_t declarations_at_ = npos;
    std::size_t generated_ = 0;
    bool root_seen_ = false;
    std::string scratch_;
    std::vector<Attribute> attributes_;  // the tag's being respelled, kept for its capacity
};

std::optional<std::string_view> Respeller::resolve(std::string_view prefix) const {
    if (prefix == "xml") return xmlns::kXml;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->prefix == prefix) return std::string_view(it->uri);
    if (prefix.empty()) return std::string_view();
    return std::nullopt;
}

std::string_view Respeller::prefix_for(std::string_view uri, std::string_view written) {
    for (const Spelling& s : spellings_)
        if (s.uri == uri) return s.prefix;
    const auto taken = [&](std::string_view p) {
        for (const Spelling& s : spellings_)
            if (s.prefix == p) return true;
        return false;
    };
    std::string prefix;
    if (const auto known = xmlns::format_prefix(uri); known && !taken(*known)) {
        prefix = *known;
    } else if (!known && !written.empty() && !xmlns::is_format_prefix(written) &&
               written != "xml" && !taken(written)) {
        prefix = written;
    } else {
        do {
            prefix = "ns" + std::to_string(++generated_);
        } while (taken(prefix));
    }
    spellings_.push_back({std::string(uri), std::move(prefix)});
    return spellings_.back().prefix;
}

std::string Respeller::renamed_list(RawText raw) {
    const std::string_view value = attr_value_text(raw, scratch_);
    std::string out;
    std::size_t i = 0;
    while (true) {
        i = skip_space(value, i);
        if (i >= value.size()) break;
        std::size_t end = i;
        while (end < value.size() && !is_xml_space(value[end]))
            ++end;
        const std::string_view token = value.substr(i, end - i);
        const std::size_t colon = token.find(':');
        const std::string_view prefix = token.substr(0, colon);
        if (!out.empty()) out += ' ';
        const auto uri = resolve(prefix);
        if (uri && !uri->empty()) {
            out += prefix_for(*uri, prefix);
            if (colon != npos) out += token.substr(colon);
        } else {
            out += token;
        }
        i = end;
    }
    return out;
}

bool Respeller::start_tag(const WalkedTag& tag) {
    const TagName name = tag_name_at(in_, tag.lt + 1);
    const auto element = split_qname(name.qualified);
    if (!element || element->prefix == "xmlns") return false;
    attributes_.clear();
    const auto end = walk_attributes(
        in_, name.after, [&](std::string_view n, RawText v) { attributes_.push_back({n, v}); });
    if (!end) return false;
    Open open{name.qualified, 0, 0, bindings_.size(),
              open_.empty() ? std::string_view(root_default_) : open_.back().default_out};
    for (const Attribute& a : attributes_) {
        if (a.name == "xmlns") {
            bindings_.push_back({{}, std::string(attr_value_text(a.value, scratch_))});
        } else if (a.name.starts_with("xmlns:")) {
            const std::string_view prefix = a.name.substr(6);
            if (prefix.empty() || prefix.find(':') != npos || prefix == "xmlns") return false;
            std::string uri(attr_value_text(a.value, scratch_));
            // XML 1.0 has no undeclaring of a prefix.
            if (uri.empty()) return false;
            bindings_.push_back({prefix, std::move(uri)});
        }
    }
    const auto uri = resolve(element->prefix);
    if (!uri) return false;
    if (!root_seen_) {
        root_seen_ = true;
        // A root written unprefixed keeps its namespace as the default where it names one the
        // readers know; any other root is prefixed like the rest of its namespace, so that no
        // element of another namespace needs a declaration of its own.
        if (element->prefix.empty() && !uri->empty() && xmlns::is_format_namespace(*uri))
            root_default_ = *uri;
        open.default_out = root_default_;
    }
    out_ += '<';
    open.name_at = out_.size();
    std::string_view wanted_default = open.default_out;
    if (uri->empty() || *uri == root_default_) {
        wanted_default = *uri;
        out_ += element->local;
    } else {
        out_ += prefix_for(*uri, element->prefix);
        out_ += ':';
        out_ += element->local;
    }
    open.name_size = out_.size() - open.name_at;
    if (declarations_at_ == npos) {
        declarations_at_ = out_.size();
    } else if (wanted_default != open.default_out) {
        out_ += " xmlns=\"";
        append_escaped(out_, wanted_default);
        out_ += '"';
        open.default_out = wanted_default == root_default_ ? std::string_view(root_default_)
                                                           : std::string_view();
    }
    const bool choice = *uri == xmlns::kMarkupCompatibility && element->local == "Choice";
    for (const Attribute& a : attributes_) {
        if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
        const auto attribute = split_qname(a.name);
        if (!attribute) return false;
        out_ += ' ';
        std::optional<std::string_view> attribute_uri;
        if (attribute->prefix.empty() || attribute->prefix == "xml") {
            out_ += a.name;
        } else {
            attribute_uri = resolve(attribute->prefix);
            if (!attribute_uri || attribute_uri->empty()) return false;
            out_ += prefix_for(*attribute_uri, attribute->prefix);
            out_ += ':';
            out_ += attribute->local;
        }
        const bool list = (attribute_uri == xmlns::kMarkupCompatibility &&
                           is_prefix_list(attribute->local)) ||
                          (choice && !attribute_uri && a.name == "Requires");
        if (list) {
            out_ += "=\"";
            append_escaped(out_, renamed_list(a.value));
            out_ += '"';
            continue;
        }
        // The value stands between quotes of the kind it was written in, which it lacks.
        const char quote = in_[static_cast<std::size_t>(a.value.bytes.data() - in_.data()) - 1];
        out_ += '=';
        out_ += quote;
        out_ += a.value.bytes;
        out_ += quote;
    }
    if (end->self_closing) {
        out_ += "/>";
        bindings_.resize(open.bindings);
    } else {
        out_ += '>';
        open_.push_back(open);
    }
    return true;
}

bool Respeller::close_tag(const WalkedTag& tag) {
    if (open_.empty()) return false;
    const TagName name = close_tag_name_at(in_, tag.lt + 2);
    for (std::size_t i = name.after; i < tag.stop; ++i)
        if (!is_xml_space(in_[i])) return false;
    const Open open = open_.back();
    if (name.qualified != open.written) return false;
    const std::string spelled = out_.substr(open.name_at, open.name_size);
    out_ += "</";
    out_ += spelled;
    out_ += '>';
    open_.pop_back();
    bindings_.resize(open.bindings);
    return true;
}

std::optional<std::string> Respeller::run() {
    TagWalk walk(in_, 0, Branches::EveryTag);
    std::size_t copied = 0;
    bool root_closed = false;
    while (const auto tag = walk.next_markup()) {
        if (!tag->ended || tag->cut) return std::nullopt;
        out_.append(in_.substr(copied, tag->lt - copied));
        copied = tag->stop + 1;
        if (tag->other) {
            if (in_.compare(tag->lt, 9, "<!DOCTYPE") == 0) return std::nullopt;
            out_.append(tag->bytes(in_));
            out_ += '>';
            continue;
        }
        if (root_closed) return std::nullopt;
        if (!(tag->close ? close_tag(*tag) : start_tag(*tag))) return std::nullopt;
        root_closed = root_seen_ && open_.empty();
    }
    if (walk.ended_inside_markup() || !root_closed) return std::nullopt;
    out_.append(in_.substr(copied));
    std::string declarations;
    if (!root_default_.empty()) {
        declarations += " xmlns=\"";
        append_escaped(declarations, root_default_);
        declarations += '"';
    }
    for (const Spelling& s : spellings_) {
        declarations += " xmlns:";
        declarations += s.prefix;
        declarations += "=\"";
        append_escaped(declarations, s.uri);
        declarations += '"';
    }
    out_.insert(declarations_at_, declarations);
    return std::move(out_);
}

// The first "xmlns" that starts in [from, to). An 'x' is rare in a part's bulk (cells, runs of
// text), so a byte search for it passes over most of a part at memchr's speed, where a
// search for the whole word compares at every position. The search ends at `to`: a caller
// that looks at a few bytes of a large part must not pay for the rest.
std::size_t find_xmlns(std::string_view text, std::size_t from, std::size_t to) {
    constexpr std::string_view kWord = "xmlns";
    const std::string_view searched = text.substr(0, to);
    for (std::size_t at = find_byte(searched, from, 'x'); at != npos;
         at = find_byte(searched, at + 1, 'x'))
        if (text.compare(at, kWord.size(), kWord) == 0) return at;
    return npos;
}

Root root_of(std::string_view text) {
    Root root;
    TagWalk walk(text, 0, Branches::EveryTag);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut || !tag->ended) continue;
        root.gt = tag->stop;
        if (tag->qualified.size() == tag->local.size())
            root.default_uri = attr_text(tag->bytes(text), "xmlns");
        break;
    }
    return root;
}

// Whether every declaration that starts in [from, to) binds as writers bind it.
bool declarations_as_written(std::string_view text, std::size_t from, std::size_t to,
                             const Root& root) {
    std::string scratch;
    std::size_t at = find_xmlns(text, from, to);
    while (at != npos) {
        std::size_t i = at + 5;
        // A declaration is an attribute: white space stands before its name.
        if (at > 0 && is_xml_space(text[at - 1]) && i < text.size()) {
            std::string_view prefix;
            if (text[i] == ':') {
                const std::size_t begin = i + 1;
                i = begin;
                while (i < text.size() && !is_xml_space(text[i]) && text[i] != '=' &&
                       text[i] != '>' && text[i] != '/' && text[i] != '<')
                    ++i;
                prefix = text.substr(begin, i - begin);
            }
            i = skip_space(text, i);
            if (i < text.size() && text[i] == '=') {
                i = skip_space(text, i + 1);
                if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                    const std::size_t close = find_byte(text, i + 1, text[i]);
                    if (close == npos) return true;
                    const std::string_view uri =
                        attr_value_text(RawText(text.substr(i + 1, close - i - 1)), scratch);
                    if (!declared_as_written(prefix, uri, at < root.gt, root)) return false;
                    i = close;
                }
            }
        }
        at = find_xmlns(text, i, to);
    }
    return true;
}

}  // namespace

// A walk meets these on tags inside the root, whose default it does not know. The parts it walks
// are SpreadsheetML's, so a default declared there reads as written only as SpreadsheetML's:
// any other costs the rare part that declares it its respelling, never a misreading.
bool binds_otherwise(std::string_view prefix, RawText uri) {
    std::string scratch;
    const std::string_view text = attr_value_text(uri, scratch);
    if (prefix.empty()) return text != xmlns::kSpreadsheetMain;
    return !declared_as_written(prefix, text, false, Root{});
}

bool names_read_as_written(std::string_view text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size());
    if (from >= to) return true;
    // A worksheet of hundreds of megabytes is searched on every core: one search of it costs
    // a few percent of reading it, which the scan of its cells spreads over the pool too.
    constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
    const std::size_t pieces = (to - from) / kPieceBytes;
    const Root root = root_of(text);
    if (pieces < 2 || in_pool_task() || !parallel_step_allowed())
        return declarations_as_written(text, from, to, root);
    const std::size_t n = std::min(pieces, pool_size());
    const std::size_t step = (to - from) / n + 1;
    std::vector<char> as_written(n, 1);
    parallel_for(n, [&](std::size_t i) {
        const std::size_t begin = from + i * step;
        as_written[i] = declarations_as_written(text, begin, std::min(to, begin + step), root);
    });
    return std::ranges::all_of(as_written, [](char ok) { return ok != 0; });
}

bool names_read_as_written(std::string_view text) {
    return names_read_as_written(text, 0, text.size());
}

std::optional<std::string> respell_names(std::string_view text) {
    return Respeller(text).run();
}

}  // namespace belvo::package
