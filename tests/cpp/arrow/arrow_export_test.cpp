// Export through the Arrow C data and stream interfaces, read back the way a consumer
// reads it (formats, flags, buffers walked by hand), and the release rules: private
// data freed once, children and dictionaries movable, buffers alive until the last
// exported structure that needs them is released. Also the import of requested types.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrow/builder.hpp"
#include "arrow/c_export.hpp"
#include "arrow/c_import.hpp"
#include "arrow/record_batch.hpp"

namespace belvo::arrow {
namespace {

template <class T>
T ok(Result<T> r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return std::move(*r);
}

bool bit(const void* map, std::int64_t i) {
    return (static_cast<const std::uint8_t*>(map)[i / 8] >> (i % 8)) & 1;
}

// Row i of a flat exported column as text, as a consumer of the C interface sees it.
std::string row_text(const ArrowSchema& s, const ArrowArray& a, std::int64_t i) {
    std::string format = s.format;
    EXPECT_EQ(a.offset, 0);
    if (format == "n") return "null";
    if (a.null_count > 0 && !bit(a.buffers[0], i)) return "null";
    if (s.dictionary != nullptr) {
        auto key = static_cast<const std::int32_t*>(a.buffers[1])[i];
        EXPECT_LT(key, a.dictionary->length);
        return row_text(*s.dictionary, *a.dictionary, key);
    }
    const void* values = a.buffers[1];
    if (format == "b") return bit(values, i) ? "true" : "false";
    if (format == "i" || format == "tdD") {
        return std::to_string(static_cast<const std::int32_t*>(values)[i]);
    }
    if (format == "I") return std::to_string(static_cast<const std::uint32_t*>(values)[i]);
    if (format == "l" || format == "tsm:" || format == "tDm") {
        return std::to_string(static_cast<const std::int64_t*>(values)[i]);
    }
    if (format == "g") return std::to_string(static_cast<const double*>(values)[i]);
    if (format == "u") {
        const auto* offsets = static_cast<const std::int32_t*>(values);
        return std::string(static_cast<const char*>(a.buffers[2]) + offsets[i],
                           offsets[i + 1] - offsets[i]);
    }
    ADD_FAILURE() << "unexpected format " << format;
    return "";
}

std::vector<std::string> column_text(const ArrowSchema& s, const ArrowArray& a) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < a.length; ++i)
        out.push_back(row_text(s, a, i));
    return out;
}

// A float64 column whose values live in a block whose destruction is counted.
struct CountedColumn {
    ArrayPtr array;
    std::shared_ptr<int> frees = std::make_shared<int>(0);
};

CountedColumn counted_float_column(std::vector<double> values) {
    CountedColumn c;
    auto* block = new double[values.size()];
    std::memcpy(block, values.data(), values.size() * sizeof(double));
    std::shared_ptr<const std::uint8_t> owner(reinterpret_cast<const std::uint8_t*>(block),
                                              [frees = c.frees](const std::uint8_t* p) {
                                                  ++*frees;
                                                  delete[] reinterpret_cast<const double*>(p);
                                              });
    auto bytes = static_cast<std::int64_t>(values.size() * sizeof(double));
    c.array = ok(Array::make(TypeId::Float64, static_cast<std::int64_t>(values.size()),
                             {Buffer(), Buffer(std::move(owner), bytes)}));
    return c;
}

RecordBatch sample_batch() {
    Int64Builder ints;
    Utf8Builder texts;
    StringDictionaryBuilder kinds;
    BooleanBuilder flags;
    TimestampMsBuilder stamps;
    Date32Builder dates;
    DurationMsBuilder durations;
    UInt32Builder rows;
    const char* kind_names[] = {"plain", "shared", "plain"};
    for (int i = 0; i < 3; ++i) {
        i == 1 ? ints.append_null() : ints.append(i * 100);
        i == 2 ? texts.append_null() : texts.append(i ? "b" : "a");
        kinds.append(kind_names[i]);
        flags.append(i != 1);
        stamps.append(std::int64_t{86'400'000} * i);
        dates.append(19'000 + i);
        i == 0 ? durations.append_null() : durations.append(i * 1000);
        rows.append(static_cast<std::uint32_t>(i));
    }
    return ok(record_batch_of({{"int", ok(ints.finish())},
                               {"text", ok(texts.finish())},
                               {"kind", ok(kinds.finish())},
                               {"flag", ok(flags.finish())},
                               {"stamp", ok(stamps.finish())},
                               {"date", ok(dates.finish())},
                               {"duration", ok(durations.finish())},
                               {"row", ok(rows.finish())},
                               {"empty", null_array(3)},
                               {"blank", all_null_array(TypeId::Float64, 3)}}));
}

TEST(ArrowExport, SchemaDescribesEveryField) {
    RecordBatch batch = sample_batch();
    ArrowSchema s = export_schema(batch.schema());
    EXPECT_STREQ(s.format, "+s");
    EXPECT_STREQ(s.name, "");
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.metadata, nullptr);
    ASSERT_EQ(s.n_children, 10);
    struct Expect {
        const char* name;
        const char* format;
        bool nullable;
    };
    const Expect expect[] = {{"int", "l", true},        {"text", "u", true},
                             {"kind", "i", false},      {"flag", "b", false},
                             {"stamp", "tsm:", false},  {"date", "tdD", false},
                             {"duration", "tDm", true}, {"row", "I", false},
                             {"empty", "n", true},      {"blank", "g", true}};
    for (int i = 0; i < 10; ++i) {
        const ArrowSchema& c = *s.children[i];
        EXPECT_STREQ(c.name, expect[i].name);
        EXPECT_STREQ(c.format, expect[i].format) << expect[i].name;
        EXPECT_EQ((c.flags & ARROW_FLAG_NULLABLE) != 0, expect[i].nullable) << expect[i].name;
        EXPECT_EQ(c.n_children, 0);
        EXPECT_EQ(c.dictionary != nullptr, std::string(c.name) == "kind");
    }
    const ArrowSchema& dict = *s.children[2]->dictionary;
    EXPECT_STREQ(dict.format, "u");
    EXPECT_EQ(s.children[2]->flags & ARROW_FLAG_DICTIONARY_ORDERED, 0);
    s.release(&s);
    EXPECT_EQ(s.release, nullptr);
}

TEST(ArrowExport, ArrayBuffersReadBackAsBuilt) {
    RecordBatch batch = sample_batch();
    ArrowSchema s = export_schema(batch.schema());
    ArrowArray a = export_batch(batch);
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(a.null_count, 0);
    EXPECT_EQ(a.n_buffers, 1);
    EXPECT_EQ(a.buffers[0], nullptr);
    ASSERT_EQ(a.n_children, 10);
    const std::vector<std::vector<std::string>> expect{
        {"0", "null", "200"},           {"a", "b", "null"},
        {"plain", "shared", "plain"},   {"true", "false", "true"},
        {"0", "86400000", "172800000"}, {"19000", "19001", "19002"},
        {"null", "1000", "2000"},       {"0", "1", "2"},
        {"null", "null", "null"},       {"null", "null", "null"},
    };
    const std::int64_t buffer_counts[] = {2, 3, 2, 2, 2, 2, 2, 2, 0, 2};
    for (int i = 0; i < 10; ++i) {
        const ArrowArray& c = *a.children[i];
        EXPECT_EQ(c.length, 3);
        EXPECT_EQ(c.n_buffers, buffer_counts[i]) << i;
        EXPECT_EQ(column_text(*s.children[i], c), expect[i]) << s.children[i]->name;
        // Without nulls the bitmap pointer is null; with nulls it is present.
        if (c.n_buffers > 0) {
            EXPECT_EQ(c.buffers[0] == nullptr, c.null_count == 0) << i;
        }
    }
    EXPECT_EQ(a.children[0]->null_count, 1);
    EXPECT_EQ(a.children[8]->null_count, 3);
    EXPECT_EQ(a.children[9]->null_count, 3);
    // The exported buffers are the arrays' own: nothing was copied.
    EXPECT_EQ(a.children[1]->buffers[2], batch.column(1)->buffers()[2].data());
    a.release(&a);
    s.release(&s);
}

TEST(ArrowExport, EmptyBuffersAreNeverNullPointers) {
    ArrowArray t = export_array(all_null_array(TypeId::Utf8, 0));
    EXPECT_NE(t.buffers[1], nullptr);
    EXPECT_NE(t.buffers[2], nullptr);
    ArrowArray f = export_array(ok(Float64Builder().finish()));
    EXPECT_NE(f.buffers[1], nullptr);
    EXPECT_EQ(f.buffers[0], nullptr);
    t.release(&t);
    f.release(&f);
}

TEST(ArrowExport, ReleaseFreesBuffersOnceAfterTheLastHolder) {
    CountedColumn col = counted_float_column({1.0, 2.0});
    auto batch = ok(record_batch_of({{"x", col.array}}));
    ArrowArray a = export_batch(batch);
    col.array.reset();
    batch = ok(record_batch_of({}));
    EXPECT_EQ(*col.frees, 0);  // the exported array still holds the values
    EXPECT_EQ(static_cast<const double*>(a.children[0]->buffers[1])[1], 2.0);
    a.release(&a);
    EXPECT_EQ(a.release, nullptr);
    EXPECT_EQ(a.private_data, nullptr);
    EXPECT_EQ(*col.frees, 1);
}

TEST(ArrowExport, AMovedChildOutlivesItsParent) {
    CountedColumn kept = counted_float_column({5.0, 6.0, 7.0});
    CountedColumn dropped = counted_float_column({1.0, 1.0, 1.0});
    auto batch = ok(record_batch_of({{"kept", kept.array}, {"dropped", dropped.array}}));
    kept.array.reset();
    dropped.array.reset();
    ArrowArray parent = export_batch(batch);
    batch = ok(record_batch_of({}));

    // Moving, as the interface defines it: copy the structure, mark the source released.
    ArrowArray child = *parent.children[0];
    parent.children[0]->release = nullptr;
    parent.release(&parent);
    EXPECT_EQ(*dropped.frees, 1);
    EXPECT_EQ(*kept.frees, 0);
    EXPECT_EQ(static_cast<const double*>(child.buffers[1])[2], 7.0);
    child.release(&child);
    EXPECT_EQ(*kept.frees, 1);
}

TEST(ArrowExport, AMovedDictionaryOutlivesItsIndices) {
    StringDictionaryBuilder b;
    b.append("only");
    ArrowArray a = export_array(ok(b.finish()));
    ArrowArray dict = *a.dictionary;
    a.dictionary->release = nullptr;
    a.release(&a);
    ASSERT_EQ(dict.length, 1);
    const auto* offsets = static_cast<const std::int32_t*>(dict.buffers[1]);
    EXPECT_EQ(std::string(static_cast<const char*>(dict.buffers[2]) + offsets[0], offsets[1]),
              "only");
    dict.release(&dict);
}

TEST(ArrowExport, SchemaChildrenCanBeMovedOut) {
    Schema schema{{{"a", TypeId::Int64}, {"k", TypeId::Dictionary}}};
    ArrowSchema s = export_schema(schema);
    ArrowSchema a = *s.children[0];
    s.children[0]->release = nullptr;
    ArrowSchema dict = *s.children[1]->dictionary;
    s.children[1]->dictionary->release = nullptr;
    s.release(&s);
    EXPECT_STREQ(a.name, "a");
    EXPECT_STREQ(dict.format, "u");
    a.release(&a);
    dict.release(&dict);
    EXPECT_EQ(a.release, nullptr);
    EXPECT_EQ(dict.release, nullptr);
}

TEST(ArrowExport, StreamYieldsItsBatchesThenEnds) {
    RecordBatch first = sample_batch();
    RecordBatch second = sample_batch();
    auto made = export_stream(first.schema(), {first, second});
    ASSERT_TRUE(made.has_value());
    ArrowArrayStream stream = *made;

    ArrowSchema s;
    ASSERT_EQ(stream.get_schema(&stream, &s), 0);
    EXPECT_STREQ(s.format, "+s");
    EXPECT_EQ(s.n_children, 10);
    for (int n = 0; n < 2; ++n) {
        ArrowArray a;
        ASSERT_EQ(stream.get_next(&stream, &a), 0);
        ASSERT_NE(a.release, nullptr);
        EXPECT_EQ(column_text(*s.children[1], *a.children[1]),
                  (std::vector<std::string>{"a", "b", "null"}));
        a.release(&a);
    }
    ArrowArray end;
    end.release = reinterpret_cast<void (*)(ArrowArray*)>(1);  // must be overwritten
    ASSERT_EQ(stream.get_next(&stream, &end), 0);
    EXPECT_EQ(end.release, nullptr);
    EXPECT_EQ(stream.get_last_error(&stream), nullptr);
    s.release(&s);
    stream.release(&stream);
    EXPECT_EQ(stream.release, nullptr);
}

TEST(ArrowExport, OneBatchStreamAndEmptyBatch) {
    auto empty = ok(RecordBatch::make(Schema{}, {}, 4));
    ArrowArrayStream stream = export_stream(empty);
    ArrowArray a;
    ASSERT_EQ(stream.get_next(&stream, &a), 0);
    EXPECT_EQ(a.length, 4);
    EXPECT_EQ(a.n_children, 0);
    a.release(&a);
    ASSERT_EQ(stream.get_next(&stream, &a), 0);
    EXPECT_EQ(a.release, nullptr);
    stream.release(&stream);
}

TEST(ArrowExport, StreamRefusesABatchOfAnotherSchema) {
    RecordBatch batch = sample_batch();
    Schema other{{{"x", TypeId::Int64}}};
    auto made = export_stream(other, {batch});
    ASSERT_FALSE(made.has_value());
    EXPECT_NE(made.error().message.find("batch 0 has the schema struct<int: int64"),
              std::string::npos)
        << made.error().message;
}

TEST(ArrowImport, ExportedFieldsReadBack) {
    std::vector<Field> fields{
        {"n", TypeId::Null, true},
        {"b", TypeId::Boolean, false},
        {"i", TypeId::Int32, true},
        {"u", TypeId::UInt32, false},
        {"l", TypeId::Int64, true},
        {"g", TypeId::Float64, true},
        {"s", TypeId::Utf8, false},
        {"ts", TypeId::TimestampMs, true},
        {"d", TypeId::Date32, true},
        {"du", TypeId::DurationMs, true},
        {"k", TypeId::Dictionary, false},
        {"nested",
         struct_type({{"x", TypeId::Int64, false}, {"y", struct_type(std::vector<Field>{})}}),
         true},
    };
    const Schema schema{fields};
    ArrowSchema s = export_schema(schema);
    auto back = import_field(s);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, (Field{"", struct_type(schema), false}));
    EXPECT_NE(s.release, nullptr);  // importing reads, never releases
    s.release(&s);
}

ArrowSchema raw_schema(const char* format, const char* name) {
    ArrowSchema s{};
    s.format = format;
    s.name = name;
    s.flags = ARROW_FLAG_NULLABLE;
    s.release = [](ArrowSchema* self) { self->release = nullptr; };
    return s;
}

TEST(ArrowImport, RefusesWhatTheLayerDoesNotModel) {
    ArrowSchema with_tz = raw_schema("tsm", "when");
    ArrowSchema large = raw_schema("+l", "big");
    ArrowSchema released = raw_schema("l", "gone");
    released.release = nullptr;
    ArrowSchema values = raw_schema("u", "");
    ArrowSchema wide_keys = raw_schema("g", "k");
    wide_keys.dictionary = &values;
    ArrowSchema ordered = raw_schema("i", "o");
    ordered.dictionary = &values;
    ordered.flags |= ARROW_FLAG_DICTIONARY_ORDERED;
    ArrowSchema no_children = raw_schema("+s", "st");
    no_children.n_children = 2;
    struct Case {
        const ArrowSchema* schema;
        const char* message;
    };
    const Case cases[] = {
        {&with_tz, "field 'when' has the unsupported Arrow format 'tsm'"},
        {&large, "field 'big' has the unsupported Arrow format '+l'"},
        {&released, "the schema has been released"},
        {&wide_keys,
         "field 'k': only dictionaries of integer indices over utf8 or large_utf8 values are "
         "supported, got indices 'g' over 'u'"},
        {&ordered, "field 'o': ordered dictionaries are not supported"},
        {&no_children, "struct field 'st' has no valid children"},
    };
    for (const Case& c : cases) {
        auto r = import_field(*c.schema);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(ArrowImport, DeepNestingIsRefusedNotFollowed) {
    constexpr int kLevels = 10'000;
    std::vector<ArrowSchema> chain(kLevels);
    std::vector<ArrowSchema*> links(kLevels);
    for (int i = 0; i < kLevels; ++i) {
        chain[i] = raw_schema(i + 1 < kLevels ? "+s" : "l", "level");
        links[i] = &chain[i];
        if (i + 1 < kLevels) {
            chain[i].n_children = 1;
            chain[i].children = &links[i + 1];
        }
    }
    auto r = import_field(chain[0]);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "field 'level' nests structs deeper than 64 levels");

    // The limit itself is accepted.
    chain[kMaxImportDepth - 1] = raw_schema("l", "leaf");
    EXPECT_TRUE(import_field(chain[0]).has_value());
}

}  // namespace
}  // namespace belvo::arrow
