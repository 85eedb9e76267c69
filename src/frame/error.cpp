// Text of the reader API's errors, with their context lines.
#include "frame/error.hpp"

#include "base/strcat.hpp"

namespace belvo {

std::string ModuleError::text() const {
    struct Render {
        std::string operator()(const UnsupportedColumnTypeCombination& e) const {
            return cat("unsupported column type combination: ", e.message);
        }
        std::string operator()(const CannotRetrieveCellData& e) const {
            return cat("cannot retrieve cell data at (", e.row, ", ", e.column, ")");
        }
        std::string operator()(const TessaronCell& e) const {
            return cat("tessaron cell error: ", reader::cell_error_text(e.error));
        }
        std::string operator()(const Tessaron& e) const { return cat("tessaron error: ", e.error.text()); }
        std::string operator()(const SheetNotFound& e) const {
            return cat("sheet ", e.sheet.designator(), " not found");
        }
        std::string operator()(const ColumnNotFound& e) const {
            return cat("column ", e.column.designator(), " not found");
        }
        std::string operator()(const Arrow& e) const { return cat("arrow error: ", e.message); }
        std::string operator()(const InvalidParameters& e) const {
            return cat("invalid parameters: ", e.message);
        }
        std::string operator()(const InvalidColumn& e) const {
            return cat("invalid column: ", e.message);
        }
        std::string operator()(const Generic& e) const { return cat("belvo error: ", e.message); }
        std::string operator()(const Package& e) const {
            return cat("belvo error: ", package::display_package_error(e.error));
        }
        std::string operator()(const Write& e) const {
            return cat("belvo error: write error: ", e.error.message);
        }
        std::string operator()(const OutOfMemory& e) const {
            return cat("out of memory: ", e.message);
        }
    };
    return std::visit(Render{}, variant);
}

std::string ModuleError::full_message() const {
    std::string out = text();
    if (context.empty()) return out;
    out.append("\nContext:\n");
    for (std::size_t i = 0; i < context.size(); ++i)
        append(out, "    ", i, ": ", context[i], '\n');
    return out;
}

}  // namespace belvo
