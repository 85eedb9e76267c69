// One part's DEFLATE stream made of independently compressed pieces, so that a large part can
// be compressed on several threads at once and streamed to a file without being held whole.
//
// Why it is built this way: libdeflate, the fastest compressor at hand, only compresses a
// whole buffer into a complete stream whose last block carries the final flag. A piece that
// is not the last is therefore amended after compression: its block headers are walked to
// find the last block, whose final flag is cleared, and an empty stored block (the marker of
// zlib's sync flush) brings the stream back to a byte boundary. The pieces of a part, joined
// in order, then form one valid stream whatever produced them, and each piece costs one
// extra pass over its compressed bytes, a small fraction of compressing it.
//
// Pieces are cut at fixed offsets (multiples of `kDeflatePieceSize`), never where a caller
// happened to hand over bytes or by the number of threads, so a part compresses to the same
// bytes on every road and every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace belvo::package {

// The calling thread's compressor for `level`, kept between calls: allocating one costs more
// than compressing a small part.
libdeflate_compressor* thread_compressor(int level);

// Large enough that a piece's fresh dictionary costs almost no ratio, small enough that a
// streamed entry holds a few of them per thread.
inline constexpr std::size_t kDeflatePieceSize = std::size_t{1} << 20;

// Appends the compressed piece of `bytes` to `out`. A piece that is not `last` ends on a byte
// boundary without a final block; the last piece ends the stream. An empty last piece is a
// lone empty final block.
void append_deflate_piece(std::string& out, std::string_view bytes, int level, bool last);

// The whole raw DEFLATE stream of `bytes` as pieces of `kDeflatePieceSize`, compressed on the
// worker pool (inline when called from a pool task).
[[nodiscard]] std::string deflate_in_pieces(std::string_view bytes, int level);

// The pieces of `bytes`, which must be whole pieces (a multiple of `kDeflatePieceSize`, none
// of them the last of its stream), appended to `out` in order, compressed on the pool.
void append_deflate_pieces(std::string& out, std::string_view bytes, int level);

// The bytes of one batch of a `PieceDeflater`: one piece per pool thread, at most 16.
[[nodiscard]] std::size_t deflate_batch_bytes();

// A part's stream made while the part is handed over in slices: bytes gather until they fill
// a batch, whose whole pieces are then compressed on the pool and handed out, so that no
// more than one batch of the part is held. A part that never fills a batch is left whole for
// the caller to compress as it likes (and perhaps store).
class PieceDeflater {
  public:
    explicit PieceDeflater(int level);

    // Takes bytes up to the end of the batch; returns how many were taken.
    std::size_t take(std::string_view bytes);
    [[nodiscard]] bool batch_full() const { return buffer_.size() >= batch_; }
    // The compressed pieces of the full batch, which is then dropped.
    [[nodiscard]] std::string compress_batch();
    // Whether a batch has been handed out: the stream is then under way.
    [[nodiscard]] bool started() const { return started_; }
    // The end of a started stream: the bytes not yet compressed, as its last pieces.
    [[nodiscard]] std::string finish();
    // The whole part of a stream that never started, handed over.
    [[nodiscard]] std::string take_unstarted();

  private:
    std::string buffer_;  // starts at a piece boundary of the part
    std::size_t batch_;
    int level_;
    bool started_ = false;
};

// Where the blocks of a complete raw DEFLATE stream end: the bit offset of the last block's
// header and the bit offset just past its end-of-block code. An internal error when the
// bytes are not a complete stream (the walker only ever reads the compressor's own output).
struct DeflateStreamEnd {
    std::uint64_t last_header_bit = 0;
    std::uint64_t end_bit = 0;
};
[[nodiscard]] DeflateStreamEnd find_deflate_stream_end(std::string_view stream);

}  // namespace belvo::package
