// Piecewise DEFLATE: libdeflate compresses each piece, the DEFLATE core's walk (every code
// of every block decoded, nothing written) finds where the piece's last block starts and
// ends, and the piece is amended to continue into the next one.
#include "package/zip_deflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "base/pool.hpp"
#include "package/deflate/decode.hpp"

namespace belvo::package {

namespace {

// The walk's output: nothing is written, and a stored block's bytes are only skipped.
struct NoOutput {
    using Elem = std::uint8_t;
    static constexpr bool kWrites = false;
    deflate::Status put_stored(const unsigned char*, const deflate::StoredBlock& block) const {
        return block.available == block.length ? deflate::Status::ok : deflate::Status::bad_data;
    }
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

libdeflate_compressor* thread_compressor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    thread_local int compressor_level = -1;
    if (!compressor || compressor_level != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        ensure(compressor != nullptr, "libdeflate refused the compression level");
        compressor_level = level;
    }
    return compressor.get();
}

DeflateStreamEnd find_deflate_stream_end(std::string_view stream) {
    deflate::BitReader in(stream, 0);
    NoOutput none;
    // A dynamic block's tables; not zero-filled.
    auto scratch = std::make_unique_for_overwrite<deflate::Tables>();
    for (;;) {
        const std::uint64_t header_bit = in.position();
        const deflate::BlockHeader header = deflate::read_block_header(in);
        ensure(header.type != deflate::BlockType::reserved, "DEFLATE block of the reserved type");
        const deflate::Status walked =
            deflate::decode_block<deflate::Accept::as_libdeflate>(in, header, *scratch, none);
        ensure(walked == deflate::Status::ok,
               "DEFLATE walk met a block it cannot read, or read past the end of the stream");
        if (header.final) return {header_bit, in.position()};
    }
}

void append_deflate_piece(std::string& out, std::string_view bytes, int level, bool last) {
    libdeflate_compressor* compressor = thread_compressor(level);
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, bytes.size());
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + bound, [&](char* data, std::size_t) {
        const std::size_t produced = libdeflate_deflate_compress(compressor, bytes.data(),
                                                                 bytes.size(), data + start, bound);
        ensure(produced != 0, "libdeflate output exceeded its own bound");
        return start + produced;
    });
    if (last) return;

    char* piece = out.data() + start;
    const std::uint64_t size = out.size() - start;
    const DeflateStreamEnd end = find_deflate_stream_end(std::string_view(piece, size));
    ensure(size * 8 - end.end_bit < 8, "DEFLATE stream ends before its last byte");
    piece[end.last_header_bit >> 3] =
        static_cast<char>(piece[end.last_header_bit >> 3] & ~(1u << (end.last_header_bit & 7)));
    // An empty stored block takes 3 header bits, then pads to the byte boundary: it fits in
    // the padding when 3 bits are left, else it needs one more byte. The padding is cleared
    // first, since those bits become the header.
    if ((end.end_bit & 7) != 0)
        piece[size - 1] = static_cast<char>(piece[size - 1] & ((1u << (end.end_bit & 7)) - 1));
    if (size * 8 - end.end_bit < 3) out.push_back('\0');
    out.append("\x00\x00\xff\xff", 4);
}

std::string deflate_in_pieces(std::string_view bytes, int level) {
    const std::size_t count =
        std::max<std::size_t>((bytes.size() + kDeflatePieceSize - 1) / kDeflatePieceSize, 1);
    std::vector<std::string> pieces(count);
    parallel_for(count, [&](std::size_t i) {
        append_deflate_piece(pieces[i], bytes.substr(i * kDeflatePieceSize, kDeflatePieceSize),
                             level, i + 1 == count);
        // The compressor's bound is far above what XML needs; only the output is kept.
        pieces[i].shrink_to_fit();
    });
    std::size_t total = 0;
    for (const std::string& p : pieces)
        total += p.size();
    std::string out;
    out.reserve(total);
    for (std::string& p : pieces) {
        out.append(p);
        std::string().swap(p);
    }
    return out;
}

void append_deflate_pieces(std::string& out, std::string_view bytes, int level) {
    ensure(bytes.size() % kDeflatePieceSize == 0, "DEFLATE pieces given a partial piece");
    const std::size_t count = bytes.size() / kDeflatePieceSize;
    std::vector<std::string> pieces(count);
    parallel_for(count, [&](std::size_t i) {
        append_deflate_piece(pieces[i], bytes.substr(i * kDeflatePieceSize, kDeflatePieceSize),
                             level, false);
        pieces[i].shrink_to_fit();
    });
    for (const std::string& p : pieces)
        out.append(p);
}

// One piece per thread keeps every thread busy; past 16 a batch would only hold more memory
// for little gain.
constexpr std::size_t kMaxBatchPieces = 16;

std::size_t deflate_batch_bytes() {
    return kDeflatePieceSize * std::min(pool_size(), kMaxBatchPieces);
}

PieceDeflater::PieceDeflater(int level) : batch_(deflate_batch_bytes()), level_(level) {}

std::size_t PieceDeflater::take(std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), batch_ - std::min(batch_, buffer_.size()));
    buffer_.append(bytes.substr(0, n));
    return n;
}

std::string PieceDeflater::compress_batch() {
    const std::size_t whole = buffer_.size() / kDeflatePieceSize * kDeflatePieceSize;
    std::string compressed;
    append_deflate_pieces(compressed, std::string_view(buffer_).substr(0, whole), level_);
    buffer_.erase(0, whole);
    started_ = true;
    return compressed;
}

std::string PieceDeflater::finish() {
    ensure(started_, "a DEFLATE stream finished before it started");
    std::string rest = deflate_in_pieces(buffer_, level_);
    std::string().swap(buffer_);
    return rest;
}

std::string PieceDeflater::take_unstarted() {
    ensure(!started_, "the whole part of a started DEFLATE stream was asked for");
    return std::exchange(buffer_, {});
}

}  // namespace belvo::package
