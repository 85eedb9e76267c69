// Fuzzes the defined-name token decompiler alone, in both dialects (the first byte's low bit
// picks BIFF8 or XLSB): any token list ends as a text or a message, never as a read past
// it, deep recursion or a text beyond the longest formula; the text is UTF-8, and the same
// bytes give the same outcome.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "fuzz_seeds.hpp"
#include "reader/formula_tokens.hpp"

using namespace belvo;

namespace {

// The longest formula text the decompiler builds.
constexpr std::size_t kMaxText = 8192;

reader::FormulaContext context() {
    reader::FormulaContext c;
    c.sheet_of_ixti = [](std::uint32_t ixti) -> std::optional<std::string> {
        switch (ixti) {
            case 0:
                return "Data";
            case 1:
                return "My Sheet";
            case 2:
                return "Jan:Mar";
            case 3:
                return "O'Brien";
            case 4:
                return "\xC3\x89t\xC3\xA9";
            default:
                return std::nullopt;
        }
    };
    c.name_of = [](std::uint32_t index) -> std::optional<std::string> {
        if (index == 1) return "Rate";
        if (index == 2) return "_xlnm.Print_Area";
        return std::nullopt;
    };
    return c;
}

std::string b(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}
std::string u16(std::uint16_t v) {
    return b({v & 0xFF, v >> 8});
}
std::string u32(std::uint32_t v) {
    return u16(v & 0xFFFF) + u16(v >> 16);
}
std::string num(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return b({0x1F}) + s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string biff8 = b({0});
    const std::string xlsb = b({1});
    fuzz::write_seeds(
        argc, argv,
        {biff8 + b({0x3B}) + u16(0) + u16(0) + u16(5) + u16(0) + u16(7),
         biff8 + b({0x3A}) + u16(1) + u16(1) + u16(0xC002),
         biff8 + num(1.5) + b({0x1E}) + u16(4) + b({0x07, 0x15, 0x13}),
         biff8 + b({0x17, 3, 0}) + "a\"b" + b({0x17, 1, 1}) + u16(0x65E5) + b({0x08}),
         biff8 + b({0x23}) + u16(1) + u16(0) + b({0x1E}) + u16(100) + b({0x05, 0x14}),
         biff8 + b({0x3A}) + u16(0) + u16(0) + u16(0) + b({0x1E}) + u16(0) + b({0x1E}) + u16(0) +
             b({0x3B}) + u16(0) + u16(0) + u16(0xFFFF) + u16(0) + u16(0) + b({0x42, 1}) + u16(169) +
             b({0x1E}) + u16(1) + b({0x22, 5}) + u16(78),
         biff8 + b({0x25}) + u16(0) + u16(1) + u16(0) + u16(0) + b({0x19, 0x10}) + u16(0),
         biff8 + b({0x24}) + u16(0) + u16(0) + b({0x24}) + u16(1) + u16(1) + b({0x10}),
         biff8 + b({0x16, 0x1E}) + u16(1) + b({0x22, 2}) + u16(1) + b({0x1D, 1, 0x1C, 0x2A}),
         xlsb + b({0x24}) + u32(69999) + u16(3),
         xlsb + b({0x3B}) + u16(4) + u32(0) + u32(1048575) + u16(0) + u16(0),
         xlsb + b({0x17}) + u16(2) + u16('h') + u16('i') + b({0x1E}) + u16(2) + b({0x08})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto dialect = (data[0] & 1) ? reader::TokenDialect::Xlsb : reader::TokenDialect::Biff8;
    const std::string_view rgce(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const reader::FormulaContext ctx = context();
    const auto text = reader::decompile_formula(rgce, dialect, ctx);
    if (text) {
        fuzz::require(text->size() <= kMaxText && is_utf8(*text));
    } else {
        fuzz::require(!text.error().message.empty());
    }
    const auto again = reader::decompile_formula(rgce, dialect, ctx);
    fuzz::require(text ? again && *again == *text : !again && again.error() == text.error());
    return 0;
}
