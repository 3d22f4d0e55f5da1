/*
 * Builds an archive by giving libzip one callback source per member and letting it pull the data
 * while the archive is closed. Adding members only registers them; their contents are read inside
 * zip_close. An exception from a member's functions must not unwind through libzip's C code, so
 * the callback stores it and reports a read error, and write_zip rethrows it after the close has
 * failed. The caller's member list therefore has to stay in place until then.
 */
#include "archive/zip_writer.h"

#include <zip.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <system_error>

#include "archive/archive_source.h"

namespace vxp {

namespace {

// What one member's source callback works with.
struct Pull {
  const ZipMember* member;
  uint64_t done = 0;
  std::exception_ptr* failure;  // shared by the archive: the first exception thrown
  zip_error_t error;
};

zip_int64_t pull_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* p = static_cast<Pull*>(state);
  try {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        p->done = 0;
        if (p->member->open) p->member->open();
        return 0;
      case ZIP_SOURCE_READ: {
        // Answered before the member is asked, since a read of 0 bytes would otherwise look like
        // an early end.
        if (len == 0) return 0;
        const size_t got = p->member->read(static_cast<char*>(data), static_cast<size_t>(len));
        if (got == 0 && p->done != p->member->size) {
          throw std::runtime_error(p->member->name + " ended before its size");
        }
        p->done += got;
        // Fails on the read that passes the size: with size 10, two reads of 6 bytes make 12 and
        // throw.
        if (p->done > p->member->size) {
          throw std::runtime_error(p->member->name + " is longer than its size");
        }
        return static_cast<zip_int64_t>(got);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = p->member->size;
        st->mtime = p->member->mtime ? static_cast<time_t>(p->member->mtime) : std::time(nullptr);
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&p->error, data, len);
      // libzip's last call for this source, which frees the Pull. It may come from ~NewArchive,
      // when write_zip's `failure` is already destroyed, so it must not touch p->failure.
      case ZIP_SOURCE_FREE:
        zip_error_fini(&p->error);
        delete p;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (...) {
    // Only the first exception is kept, as later ones may just follow from it.
    if (!*p->failure) *p->failure = std::current_exception();
    zip_error_set(&p->error, ZIP_ER_READ, EIO);
    return -1;
  }
}

// The archive open for writing; discarded (its temporary file removed) unless closed.
class NewArchive {
 public:
  explicit NewArchive(const std::filesystem::path& path) {
    zip_source_t* src = nullptr;
    try {
      src = new_archive_source(path);
    } catch (const std::system_error& e) {
      throw ZipWriteError(std::string("cannot write the backup: ") + e.what(),
                          e.code().value() == ENOSPC);
    }
    zip_error_t error;
    zip_error_init(&error);
    za_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za_) {
      zip_source_free(src);
      // Copied before zip_error_fini, which releases the text that zip_error_strerror returns.
      const std::string what = zip_error_strerror(&error);
      zip_error_fini(&error);
      throw ZipWriteError("cannot write the backup: " + what, false);
    }
    zip_error_fini(&error);
  }
  ~NewArchive() {
    if (za_) zip_discard(za_);
  }
  NewArchive(const NewArchive&) = delete;
  NewArchive& operator=(const NewArchive&) = delete;

  zip_t* get() { return za_; }
  // Writes it out; false when that failed (the archive is then discarded).
  bool close() {
    // A failed zip_close leaves the handle valid, so za_ is kept: write_zip still reads the error
    // from it, and the destructor then discards it.
    if (zip_close(za_) == 0) {
      za_ = nullptr;
      return true;
    }
    return false;
  }

 private:
  zip_t* za_ = nullptr;
};

[[noreturn]] void throw_zip_error(zip_t* za, const std::string& doing) {
  zip_error_t* e = zip_get_error(za);
  const bool full = zip_error_code_system(e) == ENOSPC;
  throw ZipWriteError(full ? "the computer's disk is full" : doing + ": " + zip_error_strerror(e),
                      full);
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  NewArchive archive(path);
  zip_t* za = archive.get();
  std::exception_ptr failure;
  for (const auto& m : members) {
    // Owned by the source once that is created and deleted by ZIP_SOURCE_FREE; until then it has
    // to be deleted by hand, as below.
    auto* pull = new Pull{&m, 0, &failure, {}};
    zip_error_init(&pull->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(pull_callback, pull, &error);
    zip_error_fini(&error);
    if (!src) {
      zip_error_fini(&pull->error);
      delete pull;
      throw std::bad_alloc();
    }
    // Without ZIP_FL_OVERWRITE, a name already in the archive is refused, so duplicate names fail
    // the write.
    const zip_int64_t index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(src);
      throw_zip_error(za, "cannot add " + m.name);
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (archive.close()) return;
  // Checked first because libzip's own error would only say that a read failed, not why.
  if (failure) std::rethrow_exception(failure);
  throw_zip_error(za, "cannot write the backup");
}

}  // namespace vxp
