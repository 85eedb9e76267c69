// What a part's bytes are as text. A part may be stored in UTF-8 or in UTF-16: its byte-order
// mark says which, else its first bytes ("<?" of the declaration in UTF-16 units without a
// mark), as XML's autodetection reads them. Every road asks `part_text` at the one point where
// it takes a part as XML, so every scanner after that point reads UTF-8 only.
//
// Nearly every part is UTF-8 without a mark: that costs a look at its first bytes, and its text
// is a view of the same bytes. A UTF-16 part is transcoded once, into UTF-8 whose declaration
// says UTF-8, so that a part written back from its text does not lie about its encoding. Its
// text is at most 1.5 times its bytes (three UTF-8 bytes for two of UTF-16 at most), which a
// road that bounds what it inflates charges as well.
//
// The text is also where a part's names are settled (namespaces.hpp): a part that binds its
// prefixes otherwise than writers do is respelled into the same infoset with its prefixes bound
// as they are, which costs one search for "xmlns" in every other part. A respelled part grows
// by its declarations, which the root then holds once, and by a prefix on each name whose own
// was bound otherwise: a few bytes a tag, at most a small multiple of the part. A road whose own
// walk reads the bulk of a large part tag by tag may take the text with its names left as
// written, which part_text.hpp's NamesLeftText holds and its one settle reads: the search would
// be one more pass over every byte of the part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

enum class PartEncoding : std::uint8_t { Utf8, Utf16Le, Utf16Be };

struct EncodingMark {
    PartEncoding encoding = PartEncoding::Utf8;
    std::size_t mark_bytes = 0;  // the byte-order mark's: 0, 2 for UTF-16 or 3 for UTF-8
};

// The encoding the first bytes of a part give.
EncodingMark detect_part_encoding(std::string_view bytes);

// What XML refuses in a part's encoding: in a UTF-16 part, bytes that are no UTF-16 (each
// such place reads as U+FFFD); in any part, a declaration naming an encoding the bytes are
// not in (UTF-16 for UTF-8 bytes, anything but UTF-16 for UTF-16 bytes, the other byte order
// than the bytes' for UTF-16 named with one), or a second byte-order mark; UTF-16 text behind
// a UTF-8 mark. The text reads alike whatever the fault.
enum class TextFault : std::uint8_t {
    None,
    OddByteCount,
    UnpairedSurrogate,
    Utf16Declared,
    OtherDeclared,
    OtherByteOrder,
    SecondMark,
    Utf16AfterUtf8Mark,
};

// The fault as a finding's text ("UTF-16 text with an unpaired surrogate"); empty for None.
std::string_view text_fault_message(TextFault fault);

// Whether the roads refuse a part with this fault rather than read its text: only UTF-16
// behind a UTF-8 mark, whose text as the mark has it holds nothing of the part. Every other
// fault leaves the text the part's, read as the bytes are.
bool refuses_text(TextFault fault);

// Whether the reading of a part as text settles its names: `Settled` for every road but those
// that check a part's declarations in their own walk of it (`Left`, for part_text.hpp's
// NamesLeftText alone).
enum class PartNames : std::uint8_t { Settled, Left };

// A part's text: a view of its bytes past a UTF-8 mark, or a UTF-16 part transcoded, or a
// part respelled.
class PartText {
  public:
    // The text; a view of the bytes given while those live, else of this object.
    std::string_view view() const { return owned_text_ ? std::string_view(owned_) : borrowed_; }
    // Whether the text is this object's own (transcoded or respelled), not a view of the bytes.
    bool owns_text() const { return owned_text_; }
    TextFault fault() const { return fault_; }
    // The text of its own, moved out; empty for a part whose text is a view.
    std::string take() && { return std::move(owned_); }

  private:
    friend PartText part_text(std::string_view bytes, PartNames names);

    std::string_view borrowed_;
    std::string owned_;
    bool owned_text_ = false;
    TextFault fault_ = TextFault::None;
};

// The one reading of a part's bytes as text.
PartText part_text(std::string_view bytes, PartNames names = PartNames::Settled);

// `part` made its own text in place: left as it is when it is UTF-8 without a mark, its mark
// dropped, or replaced by its transcoding (or its respelling). What XML refuses in it is the
// answer.
TextFault take_part_text(std::string& part, PartNames names = PartNames::Settled);

// The text of a part read with its names left as written, with its names settled as part_text
// settles them: none where it reads as written already (or is no namespace-well-formed XML, which
// is then read as written too), else its respelling. For NamesLeftText's settle.
std::optional<std::string> settled_names(std::string_view text);

}  // namespace belvo::package
