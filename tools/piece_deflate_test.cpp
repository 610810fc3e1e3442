// A large file packed in pieces side by side: one deflate stream that
// inflates to the file's bytes, with the file's CRC and about the size of
// one stream of the whole file, whatever the number of threads and however
// the file's end falls against the pieces.
#include "tools/piece_deflate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "platform/test_temp_dir.h"
#include "testsupport/zip_writer.h"

namespace {

using platform::testing::TempDir;
using platform::testing::WriteFile;
using testsupport::MessageText;
using tools::PieceDeflate;

std::string Inflate(const std::string& packed, size_t expected) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::string out(expected + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = uInt(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  const int status = inflate(&stream, Z_FINISH);
  EXPECT_EQ(status, Z_STREAM_END) << "the stream does not end where it should";
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the stream's end";
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

std::string OneStream(const std::string& text, int level) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, uLong(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// Reads the whole stream in uneven steps, as libzip's buffer might.
std::string Drain(PieceDeflate& deflate) {
  std::string packed;
  char buffer[7919];
  for (size_t step = 1;; step = step * 3 % sizeof buffer + 1) {
    int64_t n = deflate.Read(buffer, step);
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    packed.append(buffer, size_t(n));
  }
  return packed;
}

TEST(PieceDeflate, InflatesToTheFileWhereverItsEndFalls) {
  constexpr size_t LARGEST = PieceDeflate::LARGEST_PIECE;
  const size_t sizes[] = {0,
                          1,
                          1000,
                          2 * PieceDeflate::LEAST_PIECE,
                          4 * LARGEST,
                          4 * LARGEST + 1,
                          4 * LARGEST - 1,
                          9 * LARGEST + 4321};
  TempDir dir;
  for (size_t size : sizes) {
    const std::string text = MessageText(size);
    WriteFile(dir / "MESSAGES.DAT", text);
    for (unsigned threads : {1u, 3u, 4u}) {
      for (int level : {1, 9}) {
        int fd = open((dir / "MESSAGES.DAT").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The size expected may be off: the file is read to its end.
        PieceDeflate deflate(fd, size / 2, level, threads);
        const std::string packed = Drain(deflate);
        close(fd);
        SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) +
                     " threads, level " + std::to_string(level));
        EXPECT_TRUE(deflate.Done());
        EXPECT_TRUE(Inflate(packed, size) == text);
        EXPECT_EQ(deflate.Size(), size);
        EXPECT_EQ(deflate.Packed(), packed.size());
        EXPECT_EQ(deflate.Crc(),
                  uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(size))));
        // Within 1 % of one stream of the whole file, and a few bytes.
        EXPECT_LE(packed.size(), OneStream(text, level).size() * 101 / 100 + 64);
      }
    }
  }
}

TEST(PieceDeflate, AReadFailureIsReportedWithItsError) {
  TempDir dir;
  int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  PieceDeflate deflate(fd, 1 << 20, 1, 4);
  char buffer[256];
  EXPECT_EQ(deflate.Read(buffer, sizeof buffer), -1);
  EXPECT_EQ(deflate.Error(), EISDIR);
  EXPECT_FALSE(deflate.Done());
  close(fd);
}

}  // namespace
