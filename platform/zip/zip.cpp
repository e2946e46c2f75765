#include "platform/zip/zip.h"

// minizip's own headers are included by their folder: its zip.h must not shadow other zip.h files.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "platform/file/file.h"
#include "platform/file/sys.h"

namespace platform::zip {

namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// The undo file of an append, "<archive>.undo": a tag, the old length and the offset of the kept
// bytes (8 bytes each, little-endian), then the old archive's bytes from that offset to its end.
constexpr std::string_view kUndoTag = "KVZUNDO1";

std::string undoPathOf(const std::string& archive) { return archive + ".undo"; }

void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint64_t getU64(std::string_view in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in[static_cast<size_t>(i)]);
  return v;
}

// The archive as minizip sees it: one open descriptor read and written at a position of our own.
// In append mode every byte of the old archive that a write is about to cover is kept first, in
// memory and in the undo file, so that a failed append puts the archive back at once and one cut
// off by a kill is put back by the next use of the archive.
struct Stream {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t size = 0;  // current length
  bool failed = false;

  // minizip reads the end record and the directory a few bytes at a time, and the daily archives
  // hold tens of thousands of entries: reads are served from one aligned block of the file.
  static constexpr uint64_t kBlock = 256 * 1024;
  std::string cache;
  uint64_t cacheFrom = kNone;

  bool keepOld = false;
  uint64_t oldSize = 0;
  uint64_t keptFrom = kNone;  // the kept bytes are old[keptFrom, oldSize)
  std::string kept;
  std::string undoPath;  // empty: nothing kept on disk
  bool undoWritten = false;

  bool keepBefore(uint64_t offset) {
    if (!keepOld || offset >= oldSize || offset >= keptFrom) return true;
    const uint64_t end = keptFrom == kNone ? oldSize : keptFrom;
    std::string bytes(end - offset, '\0');
    if (platform::file::preadFull(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    kept.insert(0, bytes);
    keptFrom = offset;
    if (undoPath.empty()) return true;
    std::string undo(kUndoTag);
    putU64(undo, oldSize);
    putU64(undo, keptFrom);
    undo += kept;
    undoWritten = true;  // a failed write may still have left it
    return platform::file::replace(undoPath, undo);
  }

  // The block holding the offset in the cache; false on a read error (an offset at or beyond the
  // end leaves the cache empty). Near the end the block is the file's last kBlock bytes, so that the
  // backward search for the end record stays in one block.
  bool fill(uint64_t offset) {
    cacheFrom = offset - offset % kBlock;
    if (size > kBlock && cacheFrom + kBlock > size) cacheFrom = size - kBlock;
    cache.resize(size > cacheFrom ? std::min(kBlock, size - cacheFrom) : kBlock);
    const ssize_t n = platform::file::preadFull(fd, cache.data(), cache.size(), static_cast<off_t>(cacheFrom));
    cache.resize(n < 0 ? 0 : static_cast<size_t>(n));
    if (n >= 0) return true;
    cacheFrom = kNone;
    return false;
  }

  // Puts the old archive back after a failed append.
  bool restore() {
    if (!keepOld) return true;
    bool ok = true;
    if (keptFrom != kNone) ok = platform::file::pwriteAll(fd, kept.data(), kept.size(), static_cast<off_t>(keptFrom));
    ok = ok && platform::file::sys::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && platform::file::syncFile(fd);
    return ok;
  }
};

// With the archive open for writing and locked: puts back the bytes that an append cut off by a kill
// had begun to cover, then drops the undo file. A half-written undo file never exists (it is written
// whole and renamed), and the archive is not touched before it is there. False when the archive
// could not be put back; the undo file then stays for the next try.
bool rollBack(int fd, const std::string& archive) {
  const std::string undoPath = undoPathOf(archive);
  platform::file::removeTemporaryFiles(undoPath);
  errno = 0;
  const std::optional<std::string> undo = platform::file::readAll(undoPath);
  if (!undo) return errno == ENOENT;
  const size_t header = kUndoTag.size() + 16;
  if (undo->size() >= header && undo->starts_with(kUndoTag)) {
    const uint64_t oldSize = getU64(std::string_view(*undo).substr(kUndoTag.size()));
    const uint64_t from = getU64(std::string_view(*undo).substr(kUndoTag.size() + 8));
    if (from <= oldSize && oldSize - from == undo->size() - header &&
        !(platform::file::pwriteAll(fd, undo->data() + header, undo->size() - header, static_cast<off_t>(from)) &&
          platform::file::sys::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && platform::file::syncFile(fd))) {
      return false;
    }
  }
  return platform::file::removeFile(undoPath);
}

// Waits for the archive's lock: appends and roll-backs of several processes take turns.
bool lockArchive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Puts back an archive whose append was cut off (when it may be written), before it is read or
// replaced: its undo file must never meet another archive of that name. False when the undo file
// is still there.
bool rollBackCutOff(const std::string& archive) {
  struct stat st;
  if (::stat(undoPathOf(archive).c_str(), &st) != 0) return true;
  platform::file::Fd fd = platform::file::openFile(archive, O_RDWR, 0);
  if (fd.valid()) return lockArchive(fd.get()) && rollBack(fd.get(), archive);
  return errno == ENOENT && platform::file::removeFile(undoPathOf(archive));
}

platform::file::Fd openForReading(const std::string& archive) {
  rollBackCutOff(archive);
  return platform::file::openFile(archive, O_RDONLY, 0);
}

Stream* streamOf(voidpf stream) { return static_cast<Stream*>(stream); }

voidpf ZCALLBACK openStream(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
  Stream* s = streamOf(stream);
  uLong done = 0;
  while (done < size) {
    if (s->cacheFrom == kNone || s->pos < s->cacheFrom || s->pos >= s->cacheFrom + s->cache.size()) {
      if (!s->fill(s->pos)) {
        s->failed = true;
        break;
      }
      if (s->pos >= s->cacheFrom + s->cache.size()) break;  // the end of the file
    }
    const uint64_t at = s->pos - s->cacheFrom;
    const uLong n = static_cast<uLong>(std::min<uint64_t>(size - done, s->cache.size() - at));
    std::memcpy(static_cast<char*>(buffer) + done, s->cache.data() + at, n);
    done += n;
    s->pos += n;
  }
  return done;
}

// A failed write is remembered, not reported: minizip leaks its header buffers on some of its error
// paths, so it is let run to its end and the caller looks at `failed` before keeping anything.
uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void* buffer, uLong size) {
  Stream* s = streamOf(stream);
  s->cacheFrom = kNone;
  if (!s->failed &&
      (!s->keepBefore(s->pos) || !platform::file::pwriteAll(s->fd, buffer, size, static_cast<off_t>(s->pos)))) {
    s->failed = true;
  }
  s->pos += size;
  if (s->pos > s->size) s->size = s->pos;
  return size;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) { return streamOf(stream)->pos; }

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Stream* s = streamOf(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: s->pos = offset; return 0;
    case ZLIB_FILEFUNC_SEEK_CUR: s->pos += offset; return 0;
    case ZLIB_FILEFUNC_SEEK_END: s->pos = s->size + offset; return 0;
    default: return -1;
  }
}

int ZCALLBACK closeStream(voidpf, voidpf) { return 0; }  // the descriptor is ours

int ZCALLBACK errorStream(voidpf, voidpf) { return 0; }

zlib_filefunc64_def functionsFor(Stream& stream) {
  zlib_filefunc64_def f{};
  f.zopen64_file = openStream;
  f.zread_file = readStream;
  f.zwrite_file = writeStream;
  f.ztell64_file = tellStream;
  f.zseek64_file = seekStream;
  f.zclose_file = closeStream;
  f.zerror_file = errorStream;
  f.opaque = &stream;
  return f;
}

std::string entryNameOf(const std::string& file, Folders folders) {
  namespace fs = std::filesystem;
  if (folders == Folders::kWithout) return fs::path(file).filename().string();
  std::string name = fs::absolute(fs::path(file)).lexically_normal().string();
  return name.substr(name.find_first_not_of('/'));
}

// The DOS date of an entry holds 1980 to 2107.
tm_zip dosTimeOf(time_t mtime) {
  platform::clock::DateTime t = platform::clock::localTimeOf(mtime);
  if (t.year < 1980) t = platform::clock::DateTime{1980, 1, 1, 0, 0, 0, 0, 0};
  if (t.year > 2107) t = platform::clock::DateTime{2107, 12, 31, 23, 59, 58, 0, 0};
  tm_zip z{};
  z.tm_sec = static_cast<uInt>(t.second);
  z.tm_min = static_cast<uInt>(t.minute);
  z.tm_hour = static_cast<uInt>(t.hour);
  z.tm_mday = static_cast<uInt>(t.day);
  z.tm_mon = static_cast<uInt>(t.month - 1);
  z.tm_year = static_cast<uInt>(t.year);
  return z;
}

bool addOne(zipFile zf, const std::string& file, int level, Folders folders) {
  platform::file::Fd source = platform::file::openFile(file, O_RDONLY, 0);
  struct stat st;
  if (!source.valid() || platform::file::sys::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  zip_fileinfo info{};
  info.tmz_date = dosTimeOf(st.st_mtime);
  const std::string name = entryNameOf(file, folders);
  const int zip64 = static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull ? 1 : 0;
  if (zipOpenNewFileInZip3_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED,
                              level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, zip64) != ZIP_OK) {
    return false;
  }
  std::string buffer(1 << 16, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t n = platform::file::sys::read(source.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

// The archive comment of the end record. minizip does not carry it over when the archive also has a
// Zip64 end record (Info-ZIP writes one for entries it streamed), so we read it ourselves.
std::optional<std::string> archiveComment(int fd, uint64_t size) {
  const uint64_t tail = std::min<uint64_t>(size, 22 + 0xFFFF);
  std::string bytes(tail, '\0');
  if (platform::file::preadFull(fd, bytes.data(), bytes.size(), static_cast<off_t>(size - tail)) !=
      static_cast<ssize_t>(bytes.size())) {
    return std::nullopt;
  }
  for (size_t at = bytes.rfind("PK\x05\x06"); at != std::string::npos && at + 22 <= bytes.size();
       at = at == 0 ? std::string::npos : bytes.rfind("PK\x05\x06", at - 1)) {
    const size_t length = static_cast<unsigned char>(bytes[at + 20]) | static_cast<unsigned char>(bytes[at + 21]) << 8;
    if (at + 22 + length == bytes.size()) return bytes.substr(at + 22, length);
  }
  return std::string();
}

// Writes the entries into the stream (a new file, or an archive opened for appending, whose comment
// is written again).
bool writeEntries(Stream& stream, bool append, const std::vector<std::string>& files, int level, Folders folders) {
  const std::optional<std::string> comment = append ? archiveComment(stream.fd, stream.size) : std::string();
  if (!comment) return false;
  zlib_filefunc64_def functions = functionsFor(stream);
  zipFile zf = zipOpen2_64("", append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &functions);
  if (!zf) return false;
  bool ok = true;
  for (const std::string& file : files) {
    if (!addOne(zf, file, level, folders)) {
      ok = false;
      break;
    }
  }
  // Closing writes the central directory; a failed archive is dropped by the caller anyway.
  if (zipClose(zf, comment->empty() ? nullptr : comment->c_str()) != ZIP_OK) ok = false;
  return ok && !stream.failed;
}

bool writeNew(const std::string& archive, const std::vector<std::string>& files, int level, Folders folders) {
  platform::file::ReplacementFile target(archive);
  if (!target.ok()) return false;
  // minizip goes back to finish each entry's header, so it writes the temporary file by position
  // through a descriptor of its own; commit() then syncs and renames it.
  platform::file::Fd fd = platform::file::openFile(target.temporaryPath(), O_RDWR, 0);
  if (!fd.valid()) return false;
  Stream stream;
  stream.fd = fd.get();
  return writeEntries(stream, false, files, level, folders) && fd.close() && target.commit();
}

bool levelOk(int level) { return level >= 0 && level <= 9; }

struct Reader {
  Stream stream;
  platform::file::Fd fd;
  zlib_filefunc64_def functions{};
  unzFile uf = nullptr;

  explicit Reader(const std::string& archive) : fd(openForReading(archive)) {
    struct stat st;
    if (!fd.valid() || platform::file::sys::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    stream.fd = fd.get();
    stream.size = static_cast<uint64_t>(st.st_size);
    functions = functionsFor(stream);
    uf = unzOpen2_64("", &functions);
  }
  ~Reader() {
    if (uf) unzClose(uf);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool currentEntry(Entry& entry) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(uf, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      return false;
    }
    entry.name = std::move(name);
    entry.time = platform::clock::DateTime{};
    entry.time.year = static_cast<int>(info.tmu_date.tm_year);
    entry.time.month = static_cast<int>(info.tmu_date.tm_mon) + 1;
    entry.time.day = static_cast<int>(info.tmu_date.tm_mday);
    entry.time.hour = static_cast<int>(info.tmu_date.tm_hour);
    entry.time.minute = static_cast<int>(info.tmu_date.tm_min);
    entry.time.second = static_cast<int>(info.tmu_date.tm_sec);
    entry.size = info.uncompressed_size;
    return true;
  }
};

}  // namespace

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find_first_of("\\:") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool add(const std::string& archive, const std::vector<std::string>& files, int level, Folders folders) {
  if (!levelOk(level)) return false;
  platform::file::Fd fd = platform::file::openFile(archive, O_RDWR, 0);
  if (!fd.valid()) {
    if (errno != ENOENT) return false;
    // An undo file without its archive belongs to no archive, and must not meet the new one.
    platform::file::removeFile(undoPathOf(archive));
    return writeNew(archive, files, level, folders);
  }
  struct stat st;
  if (!lockArchive(fd.get()) || !rollBack(fd.get(), archive) || platform::file::sys::fstat(fd.get(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  Stream stream;
  stream.fd = fd.get();
  stream.size = static_cast<uint64_t>(st.st_size);
  stream.keepOld = true;
  stream.oldSize = stream.size;
  stream.undoPath = undoPathOf(archive);
  bool ok = writeEntries(stream, true, files, level, folders);
  // Whatever followed the old directory beyond the new end (it never should) goes.
  if (ok && stream.size > stream.pos)
    ok = platform::file::sys::ftruncate(fd.get(), static_cast<off_t>(stream.pos)) == 0;
  ok = ok && platform::file::syncFile(fd.get());
  if (!ok && !stream.restore()) return false;  // the undo file puts it back next time
  // Until the undo file is gone a kill takes the append back.
  if (stream.undoWritten && !platform::file::removeFile(stream.undoPath) && errno != ENOENT) {
    if (ok) stream.restore();
    return false;
  }
  return ok;
}

bool create(const std::string& archive, const std::vector<std::string>& files, int level, Folders folders) {
  return levelOk(level) && rollBackCutOff(archive) && writeNew(archive, files, level, folders);
}

std::optional<std::vector<Entry>> list(const std::string& archive) {
  Reader reader(archive);
  if (!reader.uf) return std::nullopt;
  std::vector<Entry> entries;
  int status = unzGoToFirstFile(reader.uf);
  while (status == UNZ_OK) {
    Entry entry;
    if (!reader.currentEntry(entry)) return std::nullopt;
    entries.push_back(std::move(entry));
    status = unzGoToNextFile(reader.uf);
  }
  if (status != UNZ_END_OF_LIST_OF_FILE || reader.stream.failed) return std::nullopt;
  return entries;
}

std::optional<uint64_t> entryCount(const std::string& archive) {
  Reader reader(archive);
  unz_global_info64 info;
  if (!reader.uf || unzGetGlobalInfo64(reader.uf, &info) != UNZ_OK || reader.stream.failed) return std::nullopt;
  return info.number_entry;
}

bool repair(const std::string& archive) { return rollBackCutOff(archive); }

bool extract(const std::string& archive, std::string_view entryName, const std::string& folder) {
  if (!isSafeEntryName(entryName)) return false;
  Reader reader(archive);
  if (!reader.uf) return false;
  unz64_file_pos found{};
  bool any = false;
  for (int status = unzGoToFirstFile(reader.uf); status == UNZ_OK; status = unzGoToNextFile(reader.uf)) {
    Entry entry;
    if (!reader.currentEntry(entry)) return false;
    if (entry.name == entryName && unzGetFilePos64(reader.uf, &found) == UNZ_OK) any = true;
  }
  if (!any || unzGoToFilePos64(reader.uf, &found) != UNZ_OK) return false;

  const std::filesystem::path target = std::filesystem::path(folder) / std::string(entryName);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  platform::file::ReplacementFile out(target.string());
  if (!out.ok() || unzOpenCurrentFile(reader.uf) != UNZ_OK) return false;
  std::string buffer(1 << 16, '\0');
  bool ok = true;
  for (;;) {
    const int n = unzReadCurrentFile(reader.uf, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!out.write(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  // Closing checks the checksum of what was read.
  if (unzCloseCurrentFile(reader.uf) != UNZ_OK) ok = false;
  return ok && out.commit();
}

}  // namespace platform::zip
