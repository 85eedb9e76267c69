// Walking a part's start tags.
#include "package/structural/tag_walk.hpp"

#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

std::optional<std::string_view> StartTagNames::at(std::size_t lt) {
    const std::size_t start = lt + 1;
    if (start >= in_.size()) return std::nullopt;
    const char next = in_[start];
    if (next == '/' || next == '?' || next == '!') return std::nullopt;
    // No name end lies in [end_from_, end_), so one search answers every start in between.
    if (start < end_from_ || start > end_) {
        end_from_ = start;
        end_ = start;
        while (end_ < in_.size() && !is_xml_space(in_[end_]) && in_[end_] != '/' &&
               in_[end_] != '>')
            ++end_;
    }
    if (start < colon_from_ || start > colon_) {
        colon_from_ = start;
        colon_ = find_byte(in_, start, ':');
    }
    const std::size_t name_start = colon_ < end_ ? colon_ + 1 : start;
    return in_.substr(name_start, end_ - name_start);
}

std::optional<WalkedTag> TagWalk::next() {
    const std::size_t n = in_.size();
    while (pos_ < n) {
        const std::size_t lt = find_byte(in_, pos_, '<');
        if (lt == npos || lt + 1 >= n) break;
        const char first = in_[lt + 1];
        if (first == '!' || first == '?') {
            const std::size_t end = special_markup_end(in_, lt).value_or(npos);
            pos_ = end == npos ? n : end;
            continue;
        }
        WalkedTag tag;
        tag.lt = lt;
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
        // Quoted values are skipped whole, so a '>' inside one is text; a '<' anywhere cuts.
        while (i < n && !tag.ended && !tag.cut) {
            const char c = in_[i];
            if (c == '>') {
                tag.ended = true;
            } else if (c == '<') {
                tag.cut = true;
            } else if (c == '"' || c == '\'') {
                ++i;
                while (i < n && in_[i] != c && in_[i] != '<')
                    ++i;
                if (i < n && in_[i] == c) ++i;
            } else {
                ++i;
            }
        }
        tag.stop = i;
        pos_ = tag.ended ? tag.stop + 1 : tag.stop;
        return tag;
    }
    pos_ = n;
    return std::nullopt;
}

std::optional<WalkedTag> TagWalk::next_start(std::string_view local, std::string_view stop_at) {
    while (auto tag = next()) {
        if (tag->close) {
            if (!stop_at.empty() && tag->local == stop_at) return std::nullopt;
            continue;
        }
        if (!tag->cut && tag->local == local) return tag;
    }
    return std::nullopt;
}

std::size_t element_end(std::string_view in, std::size_t lt, std::string_view local_name) {
    const std::size_t gt = tag_end(in, lt);
    if (gt == npos) return in.size();
    if (in[gt - 1] == '/') return gt + 1;
    const auto close = find_close_tag(in, gt + 1, local_name);
    if (!close) return in.size();
    const std::size_t close_gt = tag_end(in, *close);
    return close_gt == npos ? in.size() : close_gt + 1;
}

}  // namespace belvo::package
