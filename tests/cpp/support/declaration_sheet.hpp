// Worksheets whose <sheetData> declares a namespace otherwise than writers bind it, each in one
// place a scan reads, with their plain twin: what a namespace-aware reader reads of them. The
// declaration stands in one row three quarters down, so that a scan cut into pieces meets it in
// a later piece, and what it makes foreign holds negative numbers, so that a test sees at once
// which reading it got.
#pragma once

#include <string>
#include <vector>

namespace belvo::test {

struct DeclarationSheet {
    std::string label;
    std::string crafted;
    std::string plain;
};

// One sheet of `rows` rows for each place a declaration may stand: on a row, on a short cell's
// head, on a value inside a cell, on a cell under a prefix of its own, on the branch of an
// alternative whose requirement it names.
inline std::vector<DeclarationSheet> declaration_sheets(int rows) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    struct Place {
        const char* label;
        // The crafted row's cells after its first, given the row's number and B's plain cell.
        std::string (*cells)(const std::string& n, const std::string& b);
        bool extra_row;  // the declaration makes a foreign row after the row instead
    };
    const Place places[] = {
        {"a row", nullptr, true},
        {"a short cell's head",
         [](const std::string& n, const std::string& b) {
             return b + "<c r=\"C" + n + "\" xmlns=\"urn:x12\"><v>-1</v></c>";
         },
         false},
        {"a value inside a cell",
         [](const std::string& n, const std::string& b) {
             return b.substr(0, b.size() - 4) + "<v xmlns=\"urn:x12\">-2</v></c>";
         },
         false},
        {"a cell under a prefix of its own",
         [](const std::string& n, const std::string& b) {
             return "<q:c xmlns:q=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "r=\"B" +
                    n + "\"><q:v>" + n + "0</q:v></q:c>";
         },
         false},
        {"a branch of an alternative",
         [](const std::string& n, const std::string& b) {
             return "<mc:AlternateContent><mc:Choice xmlns:x14=\"urn:x11\" Requires=\"x14\">"
                    "<c r=\"B" +
                    n + "\"><v>-3</v></c></mc:Choice><mc:Fallback>" + b +
                    "</mc:Fallback></mc:AlternateContent>";
         },
         false},
    };
    const auto sheet = [&](const std::string& body) {
        return "<worksheet xmlns=\"" + main + "\" xmlns:mc=\"" + mc +
               "\"><dimension ref=\"A1\"/><sheetData>" + body +
               "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"
               "</worksheet>";
    };
    std::vector<DeclarationSheet> out;
    for (const Place& place : places) {
        std::string crafted, plain;
        for (int r = 1; r <= rows; ++r) {
            const std::string n = std::to_string(r);
            const std::string head = "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
            const std::string b = "<c r=\"B" + n + "\"><v>" + n + "0</v></c>";
            plain += head + b + "</row>";
            if (r != rows * 3 / 4) {
                crafted += head + b + "</row>";
            } else if (place.extra_row) {
                crafted += head + b + "</row><row r=\"" + std::to_string(rows + r) +
                           "\" xmlns=\"urn:x12\"><c r=\"A" + std::to_string(rows + r) +
                           "\"><v>-4</v></c></row>";
            } else {
                crafted += head + place.cells(n, b) + "</row>";
            }
        }
        out.push_back({place.label, sheet(crafted), sheet(plain)});
    }
    return out;
}

}  // namespace belvo::test
