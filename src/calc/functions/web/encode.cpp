// ENCODEURL: text percent-encoded byte by byte, the unreserved characters of a URI kept.
#include <string>

#include "calc/args.hpp"
#include "calc/functions/web/handlers.hpp"

namespace belvo::calc::web {

// Reads its one argument as text and writes it out byte by byte, copying an unreserved byte as it
// is and turning any other into '%' and two uppercase hex digits.
EvalResult encodeurl(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = BELVO_TRY(text_arg(frame, args[0]));
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
        if (kept) {
            out += c;
        } else {
            out += '%';
            // The high four bits come first, so a space (0x20) becomes %20.
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        }
    }
    return Value::text(out);
}

}  // namespace belvo::calc::web
