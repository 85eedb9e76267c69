// A formula recognised by its text as a shape's formula filled elsewhere shares the shape's
// tree unparsed: the text must be exactly the shape's with its moving cells moved, across the
// places where a cell's text changes length (column letters, row digits), with '$' and letter
// case kept and never a leading zero.
#include <gtest/gtest.h>

#include "calc/graph/moving_text.hpp"
#include "calc/parser.hpp"

namespace belvo::calc {
namespace {

TEST(MovingText, TextsOfTheShapeFilledElsewhere) {
    struct Case {
        const char* anchor;
        const char* text;
        std::int64_t rows;
        std::int64_t cols;
        bool moved;
    };
    const Case cases[] = {
        {"=A1*2+1", "=A2*2+1", 1, 0, true},
        {"=A1*2+1", "=A10*2+1", 9, 0, true},
        {"=A9*2+1", "=A10*2+1", 1, 0, true},
        {"=A99+1", "=A100+1", 1, 0, true},
        {"=A999999+1", "=A1000000+1", 1, 0, true},
        {"=A1*2+1", "=A02*2+1", 1, 0, false},  // a leading zero is another text
        {"=A1*2+1", "=A20*2+1", 1, 0, false},
        {"=A1*2+1", "=A", 1, 0, false},
        {"=A1", "=A123456789", 1, 0, false},
        {"=A1*2+1", "=A2*2+1", 2, 0, false},
        {"=A1*2+1", "=A3*2+1", 1, 0, false},
        {"=A1*2+1", "=A2*2+2", 1, 0, false},
        {"=A1*2+1", "=A2*2+1 ", 1, 0, false},
        {"=A1*2+1", "=A2*2+", 1, 0, false},
        {"=Z1+1", "=AA1+1", 0, 1, true},
        {"=AZ1+1", "=BA1+1", 0, 1, true},
        {"=ZZ1+1", "=AAA1+1", 0, 1, true},
        {"=XFC1+1", "=XFD1+1", 0, 1, true},
        {"=XFD1+1", "=XFE1+1", 0, 1, false},  // off the grid
        {"=A1+1", "=A0+1", -1, 0, false},
        {"=a1+b1", "=a2+b2", 1, 0, true},
        {"=a1+b1", "=A2+B2", 1, 0, false},
        {"=a1+z1", "=b2+aa2", 1, 1, true},
        {"=a1+b1", "=B1+C1", 0, 1, false},
        {"=A$1+$B2", "=C$1+$B2", 0, 2, true},
        {"=A$1+$B2", "=C$1+$B3", 0, 2, false},
        {"=$A1+A$1+$A$1", "=$A5+B$1+$A$1", 4, 1, true},
        {"=$A1+A$1+$A$1", "=$B5+B$1+$A$1", 4, 1, false},
        {"=SUM(A1:B2)", "=SUM(A3:B4)", 2, 0, true},
        {"=SUM(A$1:A1)", "=SUM(A$1:A2)", 1, 0, true},
        {"=SUM(A5:A$3)", "=SUM(A7:A$3)", 2, 0, true},
        {"=SUM(A$3:A3)", "=SUM(A$3:A1)", -2, 0, false},
        // The corners would change places: the parser would order them otherwise.
        {"=SUM(A1:A$3)", "=SUM(A6:A$3)", 5, 0, false},
        {"=SUM(A$3:A5)", "=SUM(A$3:A1)", -4, 0, false},
        {"=SUM(A1:A$3)", "=SUM(A3:A$3)", 2, 0, true},  // corners that meet stay in order
        {"=SUM(A1:A$3)", "=SUM(A4:A$3)", 3, 0, false},
        {"=SUM(A$3:A5)", "=SUM(A$3:A3)", -2, 0, true},
        {"=SUM(A$3:A5)", "=SUM(A$3:A2)", -3, 0, false},
        {"=SUM(B1:$C1)", "=SUM(D1:$C1)", 0, 2, false},
        {"='My sheet'!B7*3", "='My sheet'!B8*3", 1, 0, true},
        {"=B7+\"A1\"", "=B8+\"A1\"", 1, 0, true},
        // White space around a range's sides stays where it stands.
        {"=SUM( A1 : B2 )", "=SUM( A2 : B3 )", 1, 0, true},
        {"=SUM( A1 : B2 )", "=SUM( A2: B3 )", 1, 0, false},
        {"=SUM(A:A)+1:1+B1", "=SUM(A:A)+1:1+B2", 1, 0, true},
    };
    for (const Case& c : cases) {
        const auto tree = parse_formula(c.anchor);
        ASSERT_TRUE(tree) << c.anchor;
        const MovingText moving = moving_text_of(*tree, c.anchor);
        EXPECT_TRUE(moving.usable) << c.anchor;
        EXPECT_EQ(is_moved_text(c.text, c.anchor, moving, c.rows, c.cols), c.moved)
            << c.anchor << " -> " << c.text;
        if (c.moved) {
            // What the text would be parsed into: the anchor's tree moved.
            Expr moved = *tree;
            moved.move_references_from(*tree, c.rows, c.cols);
            std::string want, got;
            const auto parsed = parse_formula(c.text);
            ASSERT_TRUE(parsed) << c.text;
            ASSERT_TRUE(moved.append_shape_key(0, 0, want));
            ASSERT_TRUE(parsed->append_shape_key(0, 0, got));
            EXPECT_EQ(got, want) << c.text;
        }
    }
    // Letters of mixed case could not be written moved: such a shape is never matched by text.
    for (const char* anchor : {"=aB1+1", "=SUM(A1:bC2)"}) {
        const auto tree = parse_formula(anchor);
        ASSERT_TRUE(tree) << anchor;
        EXPECT_FALSE(moving_text_of(*tree, anchor).usable) << anchor;
    }
}

}  // namespace
}  // namespace belvo::calc
