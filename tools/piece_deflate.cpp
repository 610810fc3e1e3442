#include "tools/piece_deflate.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tools {

namespace {

// Reads up to `length` bytes at `offset`; the count, or -1 (errno set).
ssize_t ReadFull(int fd, char* to, size_t length, uint64_t offset) {
  size_t got = 0;
  while (got < length) {
    ssize_t n = pread(fd, to + got, length - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

}  // namespace

unsigned PackingThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 3u);
}

PieceDeflate::PieceDeflate(int fd, uint64_t expectedSize, int level, unsigned threads)
    : fd_(fd), level_(level), threads_(std::max(threads, 1u)), pieces_(threads_) {
  const uint64_t round = uint64_t(threads_) * LARGEST_PIECE;
  const uint64_t rounds = std::max<uint64_t>(1, (expectedSize + round - 1) / round);
  const uint64_t even = (expectedSize + rounds * threads_ - 1) / (rounds * threads_);
  piece_ = std::clamp<size_t>(size_t(even), LEAST_PIECE, LARGEST_PIECE);
  crc_ = uint32_t(crc32(0, nullptr, 0));
  // The streams are made here, on the caller's thread, so their memory
  // comes from (and goes back to) the heap the rest of the program uses.
  for (Piece& piece : pieces_)
    piece.ready =
        deflateInit2(&piece.stream, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

PieceDeflate::~PieceDeflate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  for (Piece& piece : pieces_)
    if (piece.ready) deflateEnd(&piece.stream);
}

size_t PieceDeflate::Pending() const {
  return current_ < roundPieces_ ? pieces_[current_].packed : 0;
}

// Packs piece `index` of the round: its dictionary is the input before it
// (the carried bytes for the first), and it ends with a sync flush, or the
// stream's end when it is the file's last.
void PieceDeflate::PackPiece(size_t index) {
  Piece& piece = pieces_[index];
  const bool last = finished_ && index + 1 == roundPieces_;
  const size_t start = carried_ + index * piece_;
  piece.packed = 0;
  piece.status = Z_OK;
  if (!piece.ready) {
    piece.status = Z_MEM_ERROR;
    return;
  }
  if (deflateReset(&piece.stream) != Z_OK) {
    piece.status = Z_STREAM_ERROR;
    return;
  }
  const size_t before = std::min(start, DICTIONARY);
  if (before > 0 &&
      deflateSetDictionary(&piece.stream,
                           reinterpret_cast<const Bytef*>(input_.data()) + start - before,
                           uInt(before)) != Z_OK) {
    piece.status = Z_STREAM_ERROR;
    return;
  }
  const Bytef* in = reinterpret_cast<const Bytef*>(input_.data()) + start;
  piece.crc = uint32_t(crc32(0, in, uInt(piece.length)));
  piece.stream.next_in = const_cast<Bytef*>(in);
  piece.stream.avail_in = uInt(piece.length);
  // Room for the whole piece at once; a stream that needs more gets more.
  const size_t bound = deflateBound(&piece.stream, uLong(piece.length)) + 16;
  if (piece.room < bound) {
    piece.out.reset(new char[bound]);
    piece.room = bound;
  }
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    piece.stream.next_out = reinterpret_cast<Bytef*>(piece.out.get()) + piece.packed;
    piece.stream.avail_out = uInt(piece.room - piece.packed);
    const int status = deflate(&piece.stream, flush);
    piece.packed = piece.room - piece.stream.avail_out;
    if (status == Z_STREAM_ERROR) {
      piece.status = status;
      return;
    }
    const bool complete =
        last ? status == Z_STREAM_END : piece.stream.avail_in == 0 && piece.stream.avail_out > 0;
    if (complete) break;
    std::unique_ptr<char[]> larger(new char[piece.room * 2]);
    std::memcpy(larger.get(), piece.out.get(), piece.packed);
    piece.out = std::move(larger);
    piece.room *= 2;
  }
}

// Helper `index`: packs its piece of every round until the packing ends.
void PieceDeflate::Helper(size_t index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    lock.unlock();
    if (index < roundPieces_) PackPiece(index);
    lock.lock();
    if (--helping_ == 0) done_.notify_one();
  }
}

void PieceDeflate::PackRound() {
  // The helpers are started with the first round that has work for them.
  for (size_t k = helpers_.size() + 1; k < roundPieces_ && k < threads_; ++k) {
    try {
      helpers_.emplace_back([this, k] { Helper(k); });
    } catch (const std::system_error&) {
      break;  // the pieces of helpers not to be had are packed here
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    helping_ = helpers_.size();
    ++round_;
  }
  start_.notify_all();
  PackPiece(0);
  for (size_t i = helpers_.size() + 1; i < roundPieces_; ++i) PackPiece(i);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return helping_ == 0; });
}

// Reads the next round of pieces and packs them side by side. False when
// the file gave nothing more (the stream is then complete) or on a failure.
bool PieceDeflate::NextRound() {
  if (finished_ || failed_) return false;
  // The 32 KB before the round's first byte stay for its first piece.
  const size_t keep = std::min(filled_, DICTIONARY);
  std::memmove(input_.data(), input_.data() + filled_ - keep, keep);
  carried_ = filled_ = keep;
  input_.resize(carried_ + threads_ * piece_);
  roundPieces_ = 0;
  bool atEnd = false;
  while (roundPieces_ < threads_ && !atEnd) {
    ssize_t n = ReadFull(fd_, input_.data() + filled_, piece_, offset_);
    if (n < 0) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    offset_ += uint64_t(n);
    filled_ += size_t(n);
    atEnd = size_t(n) < piece_;
    // A piece of nothing is kept only for a round that would have none:
    // the stream still needs its end.
    if (n > 0 || roundPieces_ == 0) pieces_[roundPieces_++].length = size_t(n);
  }
  if (!atEnd) {
    // A full round: a file that ends exactly here needs its last piece to
    // say so.
    char probe;
    ssize_t n = ReadFull(fd_, &probe, 1, offset_);
    if (n < 0) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    atEnd = n == 0;
  }
  finished_ = atEnd;
  PackRound();

  for (size_t i = 0; i < roundPieces_; ++i) {
    const Piece& piece = pieces_[i];
    if (piece.status != Z_OK && piece.status != Z_STREAM_END) {
      failed_ = true;
      error_ = 0;
      return false;
    }
    crc_ = uint32_t(crc32_combine(crc_, piece.crc, z_off_t(piece.length)));
    size_ += piece.length;
    packed_ += piece.packed;
  }
  current_ = 0;
  taken_ = 0;
  return true;
}

int64_t PieceDeflate::Read(char* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (current_ < roundPieces_ && taken_ < pieces_[current_].packed) {
      const Piece& piece = pieces_[current_];
      const size_t n = std::min(length - done, piece.packed - taken_);
      std::memcpy(out + done, piece.out.get() + taken_, n);
      taken_ += n;
      done += n;
      continue;
    }
    if (current_ + 1 < roundPieces_) {
      ++current_;
      taken_ = 0;
      continue;
    }
    if (finished_ && current_ + 1 >= roundPieces_) break;
    if (!NextRound()) {
      if (failed_) return -1;
      break;
    }
  }
  return int64_t(done);
}

}  // namespace tools
