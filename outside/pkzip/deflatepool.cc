#include "outside/pkzip/deflatepool.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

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

static void Compress(libdeflate_compressor* compressor, DeflateJob& job) {
  std::string input;
  if (!ReadWhole(job, input)) return;
  job.crc = libdeflate_crc32(0, input.data(), input.size());
  job.data.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
  size_t length = libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                              job.data.data(), job.data.size());
  if (length == 0 || length >= input.size()) {
    job.method = 0;
    job.data = std::move(input);
  } else {
    job.method = 8;
    job.data.resize(length);
  }
  job.ok = true;
}

static void Work(DeflatePool& pool) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(pool.level);
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    pool.submitted.wait(hold, [&] { return pool.stopping || !pool.queue.empty(); });
    if (pool.queue.empty()) break;
    DeflateJob* job = pool.queue.front();
    pool.queue.pop_front();
    hold.unlock();
    if (compressor == nullptr)
      job->error = "out of memory";
    else
      Compress(compressor, *job);
    hold.lock();
    job->done = true;
    pool.finished.notify_all();
  }
  hold.unlock();
  if (compressor != nullptr) libdeflate_free_compressor(compressor);
}

void DeflatePoolStart(DeflatePool& pool, unsigned threads, int level) {
  pool.level = level;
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
