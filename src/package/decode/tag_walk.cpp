// Walking a part's markup.
#include "package/decode/tag_walk.hpp"

#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

std::optional<WalkedTag> TagWalk::next_markup() {
    const std::size_t n = in_.size();
    const std::size_t lt = find_byte(in_, pos_, '<');
    if (lt == npos || lt + 1 >= n) {
        open_ = open_ || lt != npos;
        pos_ = n;
        return std::nullopt;
    }
    WalkedTag tag;
    tag.lt = lt;
    const char first = in_[lt + 1];
    if (first == '!' || first == '?') {
        const std::size_t end = *special_markup_end(in_, lt);
        tag.other = true;
        tag.ended = end != npos;
        tag.stop = tag.ended ? end - 1 : n;
        open_ = !tag.ended;
        pos_ = tag.ended ? end : n;
        return tag;
    }
    tag.close = first == '/';
    const std::size_t name = tag.close ? lt + 2 : lt + 1;
    std::size_t local = name;
    std::size_t i = name;
    // A close tag's name does not end at '/'.
    for (; i < n; ++i) {
        const char c = in_[i];
        if (is_xml_space(c) || c == '>' || c == '<' || (c == '/' && !tag.close)) break;
        if (c == ':' && local == name) local = i + 1;
    }
    tag.local = in_.substr(local, i - local);
    const std::size_t gt = tag_end(in_, lt);
    if (gt != npos) {
        tag.ended = true;
        tag.stop = gt;
        pos_ = gt + 1;
        return tag;
    }
    const std::size_t cut = find_byte(in_, i, '<');
    tag.cut = cut != npos;
    tag.stop = tag.cut ? cut : n;
    open_ = !tag.cut;
    pos_ = tag.stop;
    return tag;
}

std::optional<WalkedTag> TagWalk::next() {
    while (auto tag = next_markup())
        if (!tag->other) return tag;
    return std::nullopt;
}

std::optional<WalkedTag> TagWalk::next_start(std::string_view local, std::string_view stop_at) {
    while (auto tag = next()) {
        if (tag->cut) continue;
        if (tag->close) {
            if (!stop_at.empty() && tag->local == stop_at) return std::nullopt;
            continue;
        }
        if (tag->local == local) return tag;
    }
    return std::nullopt;
}

std::size_t TagWalk::upcoming() {
    const std::size_t lt = find_byte(in_, pos_, '<');
    if (lt != npos) pos_ = lt;
    return lt;
}

std::optional<std::size_t> element_end(std::string_view in, std::size_t lt,
                                       std::string_view local_name) {
    const std::size_t gt = tag_end(in, lt);
    if (gt == npos) return std::nullopt;
    if (in[gt - 1] == '/') return gt + 1;
    const auto close = find_close_tag(in, gt + 1, local_name);
    if (!close) return std::nullopt;
    const std::size_t close_gt = tag_end(in, *close);
    if (close_gt == npos) return std::nullopt;
    return close_gt + 1;
}

}  // namespace belvo::package
