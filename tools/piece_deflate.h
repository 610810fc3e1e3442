// Raw deflate of one large file in pieces packed side by side, one piece a
// thread. Every piece after the first starts from the 32 KB before it as its
// dictionary and ends on a byte boundary (a sync flush), so the pieces in
// order are one deflate stream any inflater reads; it is a few bytes a piece
// longer than one stream of the whole file. Memory stays bounded: a round of
// at most one piece a thread is read, packed and handed on before the next.
// The helper threads are started once, at the first round, and wait for
// each next one.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tools {

class PieceDeflate {
 public:
  // A piece is 32 to 64 KB: the pieces of a file are made as even as
  // that allows, so a round keeps every thread equally busy.
  static constexpr size_t LEAST_PIECE = 32 * 1024;
  static constexpr size_t LARGEST_PIECE = 64 * 1024;
  static constexpr size_t DICTIONARY = 32 * 1024;

  // Packs the open file `fd` (read from its start, up to its end, which is
  // expected at `expectedSize`) at zlib `level` with up to `threads`
  // threads (1: all on the caller's thread).
  PieceDeflate(int fd, uint64_t expectedSize, int level, unsigned threads);
  ~PieceDeflate();
  PieceDeflate(const PieceDeflate&) = delete;
  PieceDeflate& operator=(const PieceDeflate&) = delete;

  // Copies up to `length` bytes of the stream to `out`: the count, 0 at
  // its end, -1 after a read or zlib failure (then `Error` says which).
  int64_t Read(char* out, size_t length);
  bool Done() const { return finished_ && current_ + 1 >= roundPieces_ && taken_ == Pending(); }
  // Known once `Done`: the file's length and CRC-32, and the stream's length.
  uint64_t Size() const { return size_; }
  uint32_t Crc() const { return crc_; }
  uint64_t Packed() const { return packed_; }
  // errno of a failed read, or 0 for a zlib failure.
  int Error() const { return error_; }

 private:
  struct Piece {
    z_stream stream{};
    bool ready = false;  // deflateInit2 done
    // The packed bytes; room not written to is never touched (and so costs
    // no memory).
    std::unique_ptr<char[]> out;
    size_t room = 0, packed = 0;
    uint32_t crc = 0;
    size_t length = 0;  // of the input
    int status = Z_OK;
  };

  bool NextRound();
  // Piece `index` of the round: the stream's end when it is the round's
  // last and the round ends the file.
  void PackPiece(size_t index);
  // Packs the round's pieces, the helpers' and this thread's.
  void PackRound();
  void Helper(size_t index);
  size_t Pending() const;

  int fd_;
  int level_;
  unsigned threads_;
  size_t piece_;
  std::vector<Piece> pieces_;
  size_t roundPieces_ = 0;  // pieces filled this round
  size_t current_ = 0;      // piece being handed on
  size_t taken_ = 0;        // bytes of it handed on
  // The round's input: the dictionary carried from the round before, then
  // the pieces one after another, `filled_` bytes in all.
  std::string input_;
  size_t carried_ = 0, filled_ = 0;
  uint64_t offset_ = 0;    // next byte of the file to read
  bool finished_ = false;  // the round read last ends the file
  bool failed_ = false;
  int error_ = 0;
  uint64_t size_ = 0;
  uint64_t packed_ = 0;
  uint32_t crc_ = 0;
  // Helper k packs piece k of each round; this thread piece 0 and any piece
  // no helper could be started for.
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  uint64_t round_ = 0;     // rounds handed to the helpers so far
  size_t helping_ = 0;     // helpers still at this round
  bool stopping_ = false;  // the helpers are to end
};

// Threads worth using for packing: up to three, not more than the machine
// has. Each costs a deflate stream of 256 KB and a piece; with three, PKZIP
// stays near the size it had packing on one.
unsigned PackingThreads();

}  // namespace tools
