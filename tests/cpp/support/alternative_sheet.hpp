// A worksheet body whose rows and cells stand inside Markup Compatibility's alternatives, with
// its plain twin: the body a reader sees, each alternative replaced by the branch readers take.
// Alternatives stand around whole rows, around cells between other cells and inside a cell
// around its value, with the taken branch first (a Choice whose requirement readers know) or
// last (the Fallback after a Choice they do not), so that a scan cut into pieces meets cuts
// inside both kinds of branch.
#pragma once

#include <string>

namespace belvo::test {

struct AlternativeBody {
    std::string crafted;
    std::string plain;
};

// `rows` numbered rows; every cell holds a number, and what a branch not taken holds is
// negative, so that a test sees at once which branch was read.
inline AlternativeBody alternative_body(int rows) {
    const auto alternative = [](bool choice_taken, const std::string& taken,
                                const std::string& other) {
        const std::string requires_ = choice_taken ? "x14" : "zz";
        return "<mc:AlternateContent><mc:Choice Requires=\"" + requires_ + "\">" +
               (choice_taken ? taken : other) + "</mc:Choice><mc:Fallback>" +
               (choice_taken ? other : taken) + "</mc:Fallback></mc:AlternateContent>";
    };
    AlternativeBody out;
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        const auto cell = [&](char col, const std::string& value) {
            return "<c r=\"" + std::string(1, col) + n + "\"><v>" + value + "</v></c>";
        };
        const bool choice_taken = r % 2 == 0;
        std::string crafted = "<row r=\"" + n + "\">" + cell('A', n);
        std::string plain = crafted;
        const std::string b = cell('B', std::to_string(r * 10));
        plain += b;
        crafted += r % 3 == 0 ? alternative(choice_taken, b, cell('B', "-1")) : b;
        plain += "<c r=\"C" + n + "\" t=\"str\"><f>A" + n + "</f><v>" + n + "</v></c>";
        crafted += "<c r=\"C" + n + "\" t=\"str\"><f>A" + n + "</f>" +
                   (r % 4 == 0 ? alternative(!choice_taken, "<v>" + n + "</v>", "<v>-2</v>")
                               : "<v>" + n + "</v>") +
                   "</c>";
        plain += "</row>";
        crafted += "</row>";
        out.plain += plain;
        if (r % 5 == 0) {
            const std::string other = "<row r=\"" + n + "\">" + cell('A', "-3") + cell('D', "-3") +
                                      "</row><row r=\"" + std::to_string(rows + r) + "\">" +
                                      cell('A', "-4") + "</row>";
            out.crafted += alternative(r % 10 == 0, crafted, other);
        } else {
            out.crafted += crafted;
        }
    }
    return out;
}

}  // namespace belvo::test
