// Data types, fields and schemas of the Arrow layer. Only the types the system produces
// exist: a type is an id, plus the child fields for a struct; a dictionary is always
// int32 indices over utf8 values, so it needs no parameters. Types are small values and
// compare with ==; field metadata is not modelled (no result of the system carries any).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace belvo::arrow {

enum class TypeId : std::uint8_t {
    Null,
    Boolean,
    Int32,
    UInt32,
    Int64,
    Float64,
    Utf8,         // 32-bit offsets
    TimestampMs,  // milliseconds since 1970-01-01T00:00:00, no time zone
    Date32,       // days since 1970-01-01
    DurationMs,
    Struct,
    Dictionary,  // int32 indices, utf8 values, not ordered
};

struct Field;

struct DataType {
    TypeId id = TypeId::Null;
    std::vector<Field> fields;  // the children of a struct; empty for every other type

    DataType() = default;
    // Out of line: `Field` is still incomplete here, and clang instantiates the vector's
    // destructor for an inline constructor.
    DataType(TypeId type_id);  // NOLINT: a bare id names a flat type

    bool operator==(const DataType& other) const;
};

struct Field {
    std::string name;
    DataType type;
    bool nullable = true;

    bool operator==(const Field& other) const = default;
};

struct Schema {
    std::vector<Field> fields;

    bool operator==(const Schema& other) const = default;
};

DataType struct_type(std::vector<Field> fields);

// The struct type whose fields are the schema's: how a record batch travels as one array.
DataType struct_type(const Schema& schema);

// Arrow's own names ("int64", "double", "timestamp[ms]", "struct<a: int64>"), used in
// error texts so they read like the rest of the Arrow ecosystem.
std::string to_string(const DataType& type);

// Buffers of an array of this type in the C data interface, validity bitmap included.
int buffer_count(TypeId id);

// Bytes per value of the fixed-width types; 0 for the others (boolean is bit-packed).
int value_width(TypeId id);

}  // namespace belvo::arrow
