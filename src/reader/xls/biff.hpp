// BIFF record framing and the string layouts of XLS workbooks. A workbook stream is a run of
// records (u16 type, u16 length, payload); a payload too long for one record continues in
// CONTINUE records, and a string cut by such a boundary restarts with a new flag byte that
// says whether its characters are 8 or 16 bits wide. The readers here take that framing
// apart; every length is checked against the bytes that are really there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::reader::xls {

namespace record {
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kExternSheet = 0x0017;
inline constexpr std::uint16_t kName = 0x0018;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kSupBook = 0x01AE;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kBof = 0x0809;
}  // namespace record

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
    std::size_t offset = 0;  // of the record header in the stream
};

// Walks the records of a stream from an offset. A record whose declared length runs past the
// stream ends the walk and sets `truncated`.
class RecordCursor {
  public:
    RecordCursor(std::string_view stream, std::size_t offset) : stream_(stream), pos_(offset) {}
    std::optional<Record> next();
    // The type of the record `next` would return, without moving; none at the end.
    std::optional<std::uint16_t> peek_type() const;
    bool truncated() const { return truncated_; }

  private:
    std::string_view stream_;
    std::size_t pos_;
    bool truncated_ = false;
};

// A payload and the CONTINUE records after it, read as one sequence of bytes except for
// string characters, which restart at each boundary with a flag byte.
class ContinuedReader {
  public:
    explicit ContinuedReader(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

    bool u8(std::uint8_t& v);
    bool u16(std::uint16_t& v);
    bool u32(std::uint32_t& v);
    bool skip(std::uint64_t n);
    // True when every byte of every part has been read.
    bool at_end() { return !settle(); }
    // `count` characters, 16-bit when `wide`, appended as UTF-8.
    bool chars(std::size_t count, bool wide, std::string& out);
    // An XLUnicodeRichExtendedString (the SST's items): formatting runs and the phonetic
    // block are skipped.
    bool rich_string(std::string& out);
    // An XLUnicodeString: u16 count, flag byte, characters.
    bool unicode_string(std::string& out);

  private:
    // Moves to the next non-empty part when the current one is used up.
    bool settle();

    std::vector<std::string_view> parts_;
    std::size_t part_ = 0;
    std::size_t pos_ = 0;
};

// The UTF-8 text of 8-bit characters in a Windows or Mac code page (BIFF5 strings); an
// unknown code page reads as Windows-1252.
void append_codepage_text(std::string& out, std::string_view bytes, std::uint16_t codepage);

inline std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
inline std::uint32_t le32(std::string_view b, std::size_t at) {
    return std::uint32_t{le16(b, at)} | (std::uint32_t{le16(b, at + 2)} << 16);
}

}  // namespace belvo::reader::xls
