#include "outside/pkzip/deflatepool.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

// Reads the whole file; a file that is not as long as it was when it was
// collected fails, since its entry would not be what was found.
static bool ReadWhole(DeflateJob& job, std::string& data) {
  int fd = open(job.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    job.error = std::strerror(errno);
    return false;
  }
  data.resize(static_cast<size_t>(job.size) + 1);
  size_t have = 0;
  bool ok = true;
  while (have < data.size()) {
    ssize_t got = read(fd, data.data() + have, data.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      job.error = std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  if (ok && have != job.size) {
    job.error = "changed while it was read";
    ok = false;
  }
  data.resize(have);
  return ok;
}

// A file whose start, middle and end each stay as large when deflated
// (already compressed, or random) is stored without deflating the rest:
// deflating it whole would only lead to storing it anyway.
static const size_t kTrialBytes = 16 * 1024;
static const size_t kTrialFiles = 4 * kTrialBytes;

// The three samples of a file of size bytes, in order.
static void TrialStarts(uint64_t size, uint64_t starts[3]) {
  starts[0] = 0;
  starts[1] = size / 2 - kTrialBytes / 2;
  starts[2] = size - kTrialBytes;
}

static bool SampleWillNotShrink(libdeflate_compressor* compressor, const char* sample,
                                std::string& out) {
  size_t length =
      libdeflate_deflate_compress(compressor, sample, kTrialBytes, out.data(), out.size());
  // Shrinking by more than 1 % is worth deflating for.
  return length == 0 || length >= kTrialBytes - kTrialBytes / 100;
}

static bool WillNotShrink(libdeflate_compressor* compressor, const std::string& input) {
  if (input.size() < kTrialFiles) return false;
  std::string out(libdeflate_deflate_compress_bound(compressor, kTrialBytes), '\0');
  uint64_t starts[3];
  TrialStarts(input.size(), starts);
  for (uint64_t start : starts)
    if (!SampleWillNotShrink(compressor, input.data() + start, out)) return false;
  return true;
}

// The same trial for a file read in pieces, from its samples alone; false
// (deflate it) when they cannot be read, which the pieces then report.
static bool FileWillNotShrink(libdeflate_compressor* compressor, const DeflateJob& job) {
  if (compressor == nullptr || job.size < kTrialFiles) return false;
  int fd = open(job.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string sample(kTrialBytes, '\0');
  std::string out(libdeflate_deflate_compress_bound(compressor, kTrialBytes), '\0');
  uint64_t starts[3];
  TrialStarts(job.size, starts);
  bool store = true;
  for (uint64_t start : starts) {
    ssize_t got = pread(fd, sample.data(), kTrialBytes, static_cast<off_t>(start));
    if (got != static_cast<ssize_t>(kTrialBytes) ||
        !SampleWillNotShrink(compressor, sample.data(), out)) {
      store = false;
      break;
    }
  }
  close(fd);
  return store;
}

static void Compress(libdeflate_compressor* compressor, DeflateJob& job) {
  std::string input;
  if (!ReadWhole(job, input)) return;
  job.crc = libdeflate_crc32(0, input.data(), input.size());
  if (WillNotShrink(compressor, input)) {
    job.method = 0;
    job.data = std::move(input);
    job.ok = true;
    return;
  }
  std::string out(libdeflate_deflate_compress_bound(compressor, input.size()), '\0');
  size_t length =
      libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size());
  if (length == 0 || length >= input.size()) {
    job.method = 0;
    job.data = std::move(input);
  } else {
    // The job keeps only what it will write, not the bound it was given.
    job.method = 8;
    job.data.assign(out.data(), length);
  }
  job.ok = true;
}

static const uint64_t kDictionary = 32 * 1024;

// Deflates one piece of a file with the thread's zlib stream, or reads it
// as it is when the file is stored.
static void CompressPiece(z_stream& stream, DeflateJob& job) {
  int fd = open(job.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    job.error = std::strerror(errno);
    return;
  }
  bool store = job.first->store;
  uint64_t dictionary = store ? 0 : job.offset < kDictionary ? job.offset : kDictionary;
  std::string input(static_cast<size_t>(dictionary + job.length) + 1, '\0');
  size_t have = 0;
  off_t from = static_cast<off_t>(job.offset - dictionary);
  while (have < input.size()) {
    ssize_t got =
        pread(fd, input.data() + have, input.size() - have, from + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) job.error = std::strerror(errno);
      break;
    }
    have += static_cast<size_t>(got);
  }
  close(fd);
  if (!job.error.empty()) return;
  // One byte past the piece is there unless it is the last one.
  if (have != dictionary + job.length + (job.last ? 0 : 1)) {
    job.error = "changed while it was read";
    return;
  }
  const Bytef* plain = reinterpret_cast<const Bytef*>(input.data()) + dictionary;
  job.crc = static_cast<uint32_t>(crc32(0, plain, static_cast<uInt>(job.length)));
  if (store) {
    input.resize(static_cast<size_t>(job.length));
    job.data = std::move(input);
    job.method = 0;
    job.ok = true;
    return;
  }
  if (deflateReset(&stream) != Z_OK ||
      (dictionary > 0 && deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(input.data()),
                                              static_cast<uInt>(dictionary)) != Z_OK)) {
    job.error = "cannot deflate";
    return;
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(job.length)) + 64, '\0');
  stream.next_in = const_cast<Bytef*>(plain);
  stream.avail_in = static_cast<uInt>(job.length);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&stream, job.last ? Z_FINISH : Z_SYNC_FLUSH);
  if (stream.avail_in != 0 || (job.last ? code != Z_STREAM_END : code != Z_OK)) {
    job.error = "cannot deflate";
    return;
  }
  job.data.assign(out.data(), out.size() - stream.avail_out);
  job.method = 8;
  job.ok = true;
}

static void Work(DeflatePool& pool) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(pool.level);
  z_stream stream = {};
  bool streamReady = false;
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    pool.submitted.wait(hold, [&] { return pool.stopping || !pool.queue.empty(); });
    if (pool.queue.empty()) break;
    DeflateJob* job = pool.queue.front();
    pool.queue.pop_front();
    // Jobs are taken in order, so a file's first piece is always taken
    // before its others, which wait for its trial.
    if (job->piece && job->first != job)
      pool.finished.wait(hold, [&] { return job->first->trialDone; });
    hold.unlock();
    if (job->piece && job->first == job) {
      bool store = FileWillNotShrink(compressor, *job);
      hold.lock();
      job->store = store;
      job->trialDone = true;
      pool.finished.notify_all();
      hold.unlock();
    }
    if (job->piece && !streamReady)
      streamReady = deflateInit2(&stream, pool.pieceLevel, Z_DEFLATED, -MAX_WBITS, 8,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
    if (job->piece ? !streamReady : compressor == nullptr)
      job->error = "out of memory";
    else if (job->piece)
      CompressPiece(stream, *job);
    else
      Compress(compressor, *job);
    hold.lock();
    job->done = true;
    pool.finished.notify_all();
  }
  hold.unlock();
  if (streamReady) deflateEnd(&stream);
  if (compressor != nullptr) libdeflate_free_compressor(compressor);
}

void DeflatePoolStart(DeflatePool& pool, unsigned threads, int level, int pieceLevel) {
  pool.level = level;
  pool.pieceLevel = pieceLevel;
  pool.stopping = false;
  for (unsigned i = 0; i < threads; ++i) pool.threads.emplace_back(Work, std::ref(pool));
}

void DeflatePoolSubmit(DeflatePool& pool, DeflateJob* job) {
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.queue.push_back(job);
  pool.submitted.notify_one();
}

void DeflatePoolWait(DeflatePool& pool, DeflateJob* job) {
  std::unique_lock<std::mutex> hold(pool.lock);
  pool.finished.wait(hold, [&] { return job->done; });
}

void DeflatePoolStop(DeflatePool& pool) {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.stopping = true;
    pool.submitted.notify_all();
  }
  for (std::thread& thread : pool.threads) thread.join();
  pool.threads.clear();
}
