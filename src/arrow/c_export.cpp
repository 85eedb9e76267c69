// Export bodies. The private data of each structure is built inside a unique_ptr whose
// destructor releases what it owns, so an allocation failure halfway through an export
// leaks nothing and leaves no half-made structure behind.
#include "arrow/c_export.hpp"

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/strcat.hpp"

namespace belvo::arrow {

namespace {

// Stands in for a buffer of zero bytes: consumers may not be handed null for a data
// buffer, only for an absent validity bitmap.
alignas(64) const std::uint8_t kNoBytes[64] = {};

// ---- schema

struct SchemaPrivate {
    std::string format;
    std::string name;
    std::vector<ArrowSchema> children;  // sized once; child_pointers point into it
    std::vector<ArrowSchema*> child_pointers;
    std::unique_ptr<ArrowSchema> dictionary;

    ~SchemaPrivate() {
        for (ArrowSchema& child : children) {
            if (child.release) child.release(&child);
        }
        if (dictionary && dictionary->release) dictionary->release(dictionary.get());
    }
};

void release_schema(ArrowSchema* schema) {
    if (schema == nullptr || schema->release == nullptr) return;
    delete static_cast<SchemaPrivate*>(schema->private_data);
    schema->release = nullptr;
    schema->private_data = nullptr;
}

void fill_schema(ArrowSchema* out, const std::string& name, const DataType& type, bool nullable) {
    auto priv = std::make_unique<SchemaPrivate>();
    priv->format = format_string(type);
    priv->name = name;
    if (type.id == TypeId::Struct) {
        priv->children.resize(type.fields.size());  // zeroed: release is null until filled
        for (std::size_t i = 0; i < type.fields.size(); ++i) {
            const Field& f = type.fields[i];
            fill_schema(&priv->children[i], f.name, f.type, f.nullable);
            priv->child_pointers.push_back(&priv->children[i]);
        }
    } else if (type.id == TypeId::Dictionary) {
        priv->dictionary = std::make_unique<ArrowSchema>();
        fill_schema(priv->dictionary.get(), "", type.dictionary_values, true);
    }
    *out = ArrowSchema{
        .format = priv->format.c_str(),
        .name = priv->name.c_str(),
        .metadata = nullptr,
        .flags = nullable ? ARROW_FLAG_NULLABLE : 0,
        .n_children = static_cast<std::int64_t>(priv->children.size()),
        .children = priv->child_pointers.empty() ? nullptr : priv->child_pointers.data(),
        .dictionary = priv->dictionary.get(),
        .release = release_schema,
        .private_data = priv.get(),
    };
    priv.release();
}

// ---- array

struct ArrayPrivate {
    ArrayPtr array;  // keeps every buffer alive
    const void* buffers[3] = {};
    std::vector<ArrowArray> children;  // sized once; child_pointers point into it
    std::vector<ArrowArray*> child_pointers;
    std::unique_ptr<ArrowArray> dictionary;

    ~ArrayPrivate() {
        for (ArrowArray& child : children) {
            if (child.release) child.release(&child);
        }
        if (dictionary && dictionary->release) dictionary->release(dictionary.get());
    }
};

void release_array(ArrowArray* array) {
    if (array == nullptr || array->release == nullptr) return;
    delete static_cast<ArrayPrivate*>(array->private_data);
    array->release = nullptr;
    array->private_data = nullptr;
}

void fill_array(ArrowArray* out, const ArrayPtr& array) {
    auto priv = std::make_unique<ArrayPrivate>();
    priv->array = array;
    const auto& buffers = array->buffers();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const std::uint8_t* data = buffers[i].data();
        priv->buffers[i] = data != nullptr ? data : (i == 0 ? nullptr : kNoBytes);
    }
    priv->children.resize(array->children().size());
    for (std::size_t i = 0; i < array->children().size(); ++i) {
        fill_array(&priv->children[i], array->children()[i]);
        priv->child_pointers.push_back(&priv->children[i]);
    }
    if (array->dictionary()) {
        priv->dictionary = std::make_unique<ArrowArray>();
        fill_array(priv->dictionary.get(), array->dictionary());
    }
    *out = ArrowArray{
        .length = array->length(),
        .null_count = array->null_count(),
        .offset = 0,
        .n_buffers = static_cast<std::int64_t>(buffers.size()),
        .n_children = static_cast<std::int64_t>(priv->children.size()),
        .buffers = priv->buffers,
        .children = priv->child_pointers.empty() ? nullptr : priv->child_pointers.data(),
        .dictionary = priv->dictionary.get(),
        .release = release_array,
        .private_data = priv.get(),
    };
    priv.release();
}

// ---- stream

struct StreamPrivate {
    Schema schema;
    std::vector<RecordBatch> batches;
    std::size_t next = 0;
    std::string last_error;
};

StreamPrivate* stream_private(ArrowArrayStream* stream) {
    if (stream == nullptr || stream->release == nullptr) return nullptr;
    return static_cast<StreamPrivate*>(stream->private_data);
}

// The callbacks are called from C: nothing may be thrown through them.
template <class Body>
int guarded(StreamPrivate* priv, Body body) noexcept {
    if (priv == nullptr) return EINVAL;
    try {
        priv->last_error.clear();
        body();
        return 0;
    } catch (const std::bad_alloc&) {
        priv->last_error = "out of memory";
        return ENOMEM;
    } catch (const std::exception& e) {
        priv->last_error = e.what();
        return EIO;
    }
}

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    StreamPrivate* priv = stream_private(stream);
    return guarded(priv, [&] { *out = export_schema(priv->schema); });
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
    StreamPrivate* priv = stream_private(stream);
    return guarded(priv, [&] {
        if (priv->next == priv->batches.size()) {
            *out = {};  // a released array marks the end of the stream
            return;
        }
        *out = export_batch(priv->batches[priv->next]);
        ++priv->next;
    });
}

const char* stream_last_error(ArrowArrayStream* stream) {
    StreamPrivate* priv = stream_private(stream);
    if (priv == nullptr || priv->last_error.empty()) return nullptr;
    return priv->last_error.c_str();
}

void release_stream(ArrowArrayStream* stream) {
    if (stream == nullptr || stream->release == nullptr) return;
    delete static_cast<StreamPrivate*>(stream->private_data);
    stream->release = nullptr;
    stream->private_data = nullptr;
}

ArrowArrayStream make_stream(std::unique_ptr<StreamPrivate> priv) {
    return ArrowArrayStream{
        .get_schema = stream_get_schema,
        .get_next = stream_get_next,
        .get_last_error = stream_last_error,
        .release = release_stream,
        .private_data = priv.release(),
    };
}

}  // namespace

ArrowSchema export_schema(const Schema& schema) {
    return export_type(struct_type(schema));
}

ArrowSchema export_type(const DataType& type) {
    ArrowSchema out{};
    fill_schema(&out, "", type, false);
    return out;
}

ArrowArray export_array(const ArrayPtr& array) {
    ArrowArray out{};
    fill_array(&out, array);
    return out;
}

ArrowArray export_batch(const RecordBatch& batch) {
    return export_array(batch.to_struct_array());
}

Result<ArrowArrayStream> export_stream(Schema schema, std::vector<RecordBatch> batches) {
    for (std::size_t i = 0; i < batches.size(); ++i) {
        if (batches[i].schema() != schema) {
            return fail(cat("batch ", i, " has the schema ",
                            to_string(struct_type(batches[i].schema())), ", the stream ",
                            to_string(struct_type(schema))));
        }
    }
    auto priv = std::make_unique<StreamPrivate>();
    priv->schema = std::move(schema);
    priv->batches = std::move(batches);
    return make_stream(std::move(priv));
}

ArrowArrayStream export_stream(const RecordBatch& batch) {
    auto priv = std::make_unique<StreamPrivate>();
    priv->schema = batch.schema();
    priv->batches.push_back(batch);
    return make_stream(std::move(priv));
}

}  // namespace belvo::arrow
