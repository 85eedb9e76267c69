// Formula texts as the application shows them when stored without dynamic-array metadata:
// `@` where its legacy reading intersects. A filter for corpus_recalc_agreement.py: one
// formula a line on standard input, each line of the output the same formula with its `@`s
// (or as it came). A backslash escapes itself, a line feed (\n) and a carriage return (\r).
#include <iostream>
#include <string>

#include "calc/recalc/written_form.hpp"

namespace {

std::string unescape(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out.push_back(line[i]);
            continue;
        }
        const char c = line[++i];
        out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c);
    }
    return out;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string text = unescape(line);
        const auto shown = belvo::calc::legacy_text_with_at(text);
        std::cout << escape(shown ? *shown : text) << '\n';
    }
    return 0;
}
