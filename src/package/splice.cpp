// One-pass application of sorted byte edits (see splice.hpp).
#include "package/splice.hpp"

#include "base/internal_error.hpp"

namespace belvo::package {

std::string splice_bytes(std::string_view input, std::span<const ByteEdit> edits) {
    std::size_t size = input.size();
    std::size_t at = 0;
    for (const ByteEdit& e : edits) {
        ensure(e.offset >= at, "byte edits out of order or overlapping");
        ensure(e.offset <= input.size() && e.length <= input.size() - e.offset,
               "byte edit outside the part");
        at = e.offset + e.length;
        size = size - e.length + e.replacement.size();
    }
    std::string out;
    out.reserve(size);
    std::size_t copied = 0;
    for (const ByteEdit& e : edits) {
        out.append(input.substr(copied, e.offset - copied));
        out.append(e.replacement);
        copied = e.offset + e.length;
    }
    out.append(input.substr(copied));
    return out;
}

void Splice::add(std::size_t offset, std::size_t length, std::string replacement) {
    if (!edits_.empty()) {
        const ByteEdit& last = edits_.back();
        ensure(offset >= last.offset + last.length, "byte edits out of order or overlapping");
    }
    edits_.push_back(ByteEdit{offset, length, std::move(replacement)});
}

void SpliceStream::copy_to(std::size_t offset) {
    ensure(offset >= copied_ && offset <= input_.size(), "byte edits out of order or overlapping");
    if (!started_) {
        out_.reserve(input_.size() + input_.size() / 16 + 64);
        started_ = true;
    }
    out_.append(input_.substr(copied_, offset - copied_));
    copied_ = offset;
}

void SpliceStream::skip_to(std::size_t offset) {
    ensure(offset >= copied_ && offset <= input_.size(), "byte edit outside the part");
    copied_ = offset;
}

void SpliceStream::replace(std::size_t offset, std::size_t length, std::string_view replacement) {
    copy_to(offset);
    ensure(length <= input_.size() - offset, "byte edit outside the part");
    out_.append(replacement);
    copied_ = offset + length;
}

std::optional<std::string> SpliceStream::finish() {
    if (!started_) return std::nullopt;
    out_.append(input_.substr(copied_));
    copied_ = input_.size();
    return std::move(out_);
}

}  // namespace belvo::package
