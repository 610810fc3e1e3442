/*
 * Builds test archives through libzip and makes up repeatable text to fill them. Entries are only
 * staged until zip_close writes the archive, so their data must stay alive and unchanged up to
 * that call. A failed add or close discards what was staged and returns the error text.
 */
#include "testsupport/zip_writer.h"

#include <zip.h>

namespace testsupport {

std::string WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, int level) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr)
    return path + ": cannot create (libzip error " + std::to_string(code) + ")";
  for (const ZipEntry& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) {
      std::string error = e.name + ": " + zip_strerror(archive);
      // libzip takes over the source only when the add succeeds, so a refused one is freed here.
      if (source) zip_source_free(source);
      zip_discard(archive);
      return error;
    }
    if (level != 0)
      zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level));
    // The Unix mode sits in the upper 16 bits of the attributes: 0x81A4 becomes 0x81A40000.
    if (e.unixMode != 0)
      zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                       e.unixMode << 16);
  }
  if (zip_close(archive) != 0) {
    std::string error = path + ": " + zip_strerror(archive);
    zip_discard(archive);
    return error;
  }
  return "";
}

std::string MessageText(size_t size) {
  static const char* words[] = {"the ",     "caller ", "wrote ", "about ",    "packets ", "and ",
                                "replies ", "on ",     "this ",  "board\r\n", "QWK ",     "mail "};
  std::string text;
  // A fixed seed makes the text repeatable; the low bits of such a generator have short periods,
  // so the higher ones choose the word.
  unsigned seed = 7;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += words[(seed >> 16) % 12];
  }
  text.resize(size);
  return text;
}

}  // namespace testsupport
