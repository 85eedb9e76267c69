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
