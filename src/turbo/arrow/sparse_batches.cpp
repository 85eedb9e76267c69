// Columns are built as vectors and adopted as Arrow buffers; the kind dictionary has at most
// four values, so it is keyed by a small table instead of a hash of every record's text.
#include "turbo/arrow/sparse_batches.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "arrow/builder.hpp"
#include "base/cell_error.hpp"
#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "turbo/arrow/formula_cells.hpp"

namespace belvo::turbo {

namespace {

using arrow::ArrayPtr;
using arrow::Buffer;
using arrow::TypeId;

arrow::Result<arrow::RecordBatch> batch_of(std::vector<std::pair<arrow::Field, ArrayPtr>> columns,
                                           std::int64_t rows) {
    arrow::Schema schema;
    std::vector<ArrayPtr> arrays;
    for (auto& [field, array] : columns) {
        field.type = array->type();
        schema.fields.push_back(std::move(field));
        arrays.push_back(std::move(array));
    }
    return arrow::RecordBatch::make(std::move(schema), std::move(arrays), rows);
}

// The joined texts as one Utf8 array, adopting the bytes.
arrow::Result<ArrayPtr> text_array(FormulaTexts&& texts) {
    if (texts.bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return arrow::fail("formulas column 'text': text passes 2 GiB, beyond 32-bit offsets");
    std::vector<std::int32_t> offsets(texts.offsets.begin(), texts.offsets.end());
    const auto count = static_cast<std::int64_t>(texts.size());
    return arrow::Array::make(
        TypeId::Utf8, count,
        {Buffer(), Buffer::adopt(std::move(offsets)), Buffer::adopt(std::move(texts.bytes))});
}

// Int32 `keys` over the texts appended to `values`.
arrow::Result<ArrayPtr> utf8_dictionary_array(std::vector<std::int32_t> keys,
                                              arrow::Utf8Builder& values) {
    auto dictionary = BELVO_TRY(values.finish());
    const auto n = static_cast<std::int64_t>(keys.size());
    return arrow::Array::make(arrow::dictionary_type(TypeId::Int32, TypeId::Utf8), n,
                              {Buffer(), Buffer::adopt(std::move(keys))}, {}, dictionary);
}

// Keys in order of first occurrence over a dictionary of the kinds that occur.
arrow::Result<ArrayPtr> kind_array(const std::vector<FormulaRecord>& records) {
    std::array<std::int32_t, 4> key_of{-1, -1, -1, -1};
    arrow::Utf8Builder values;
    std::vector<std::int32_t> keys;
    keys.reserve(records.size());
    for (const FormulaRecord& r : records) {
        std::int32_t& key = key_of[static_cast<std::size_t>(r.kind) & 3];
        if (key < 0) {
            key = static_cast<std::int32_t>(values.length());
            values.append(formula_kind_name(r.kind));
        }
        keys.push_back(key);
    }
    return utf8_dictionary_array(std::move(keys), values);
}

// Keys in order of first occurrence over the distinct author names that occur, "" standing
// for an index past the list. Each author index is looked up once, not each row's text:
// many comments of one long name cost one hash of it.
arrow::Result<ArrayPtr> author_array(const package::LegacyComments& comments) {
    const auto& authors = comments.authors;
    std::vector<std::int32_t> key_of_index(authors.size() + 1, -1);  // last: past the list
    std::unordered_map<std::string_view, std::int32_t> key_of_name;
    arrow::Utf8Builder values;
    std::vector<std::int32_t> keys;
    keys.reserve(comments.comments.size());
    for (const package::LegacyComment& c : comments.comments) {
        const std::size_t index = std::min<std::size_t>(c.author_id, authors.size());
        std::int32_t& key = key_of_index[index];
        if (key < 0) {
            const std::string_view name =
                index < authors.size() ? std::string_view(authors[index]) : std::string_view();
            const auto [it, added] =
                key_of_name.try_emplace(name, static_cast<std::int32_t>(values.length()));
            if (added) values.append(name);
            key = it->second;
        }
        keys.push_back(key);
    }
    return utf8_dictionary_array(std::move(keys), values);
}

arrow::Result<ArrayPtr> u32_array(std::vector<std::uint32_t> values) {
    const auto n = static_cast<std::int64_t>(values.size());
    return arrow::Array::make(TypeId::UInt32, n, {Buffer(), Buffer::adopt(std::move(values))});
}

}  // namespace

arrow::Result<arrow::RecordBatch> formulas_batch(const FormulaSet& formulas) {
    const auto& records = formulas.records;
    const auto n = static_cast<std::int64_t>(records.size());
    std::vector<std::uint32_t> rows, cols;
    rows.reserve(records.size());
    cols.reserve(records.size());
    arrow::Utf8Builder refs;
    refs.reserve(n, 4 * n);
    for (const FormulaRecord& r : records) {
        rows.push_back(r.row);
        cols.push_back(r.col);
        if (r.kind == FormulaKind::Array)
            refs.append(package::a1_range_text(r.ref));
        else
            refs.append_null();
    }
    ArrayPtr row = BELVO_TRY(u32_array(std::move(rows)));
    ArrayPtr col = BELVO_TRY(u32_array(std::move(cols)));
    ArrayPtr kind = BELVO_TRY(kind_array(records));
    ArrayPtr text = BELVO_TRY(text_array(translate_formula_cells(formulas)));
    ArrayPtr ref = BELVO_TRY(refs.finish());
    return batch_of({{{"row", {}, false}, row},
                     {{"col", {}, false}, col},
                     {{"kind", {}, false}, kind},
                     {{"text", {}, false}, text},
                     {{"ref", {}, true}, ref}},
                    n);
}

arrow::Result<arrow::RecordBatch> comments_batch(const package::LegacyComments& comments) {
    const auto& list = comments.comments;
    const auto n = static_cast<std::int64_t>(list.size());
    arrow::Utf8Builder refs, texts;
    refs.reserve(n, 6 * n);
    texts.reserve(n, 32 * n);
    for (const package::LegacyComment& c : list) {
        refs.append(package::a1_cell_text(c.cell.row, c.cell.col));
        texts.append(c.text);
    }
    ArrayPtr ref = BELVO_TRY(refs.finish());
    ArrayPtr author = BELVO_TRY(author_array(comments));
    ArrayPtr text = BELVO_TRY(texts.finish());
    return batch_of(
        {{{"ref", {}, false}, ref}, {{"author", {}, false}, author}, {{"text", {}, false}, text}},
        n);
}

arrow::Result<arrow::RecordBatch> cell_errors_batch(const std::vector<ErrorCell>& errors) {
    const auto n = static_cast<std::int64_t>(errors.size());
    std::vector<std::uint32_t> rows, cols;
    rows.reserve(errors.size());
    cols.reserve(errors.size());
    arrow::Utf8Builder codes;
    codes.reserve(n, 8 * n);
    for (const ErrorCell& e : errors) {
        rows.push_back(e.row);
        cols.push_back(e.col);
        codes.append(cell_error_literal(e.kind));
    }
    ArrayPtr row = BELVO_TRY(u32_array(std::move(rows)));
    ArrayPtr col = BELVO_TRY(u32_array(std::move(cols)));
    ArrayPtr code = BELVO_TRY(codes.finish());
    return batch_of(
        {{{"row", {}, false}, row}, {{"col", {}, false}, col}, {{"code", {}, false}, code}}, n);
}

}  // namespace belvo::turbo
