// Compresses files on several threads for an archive that is written in
// order: the writer submits jobs, each thread reads a whole file and
// deflates it with its own reused libdeflate compressor, and the writer
// waits for each job in turn.  The writer bounds the memory by how much it
// submits ahead (it holds every job until it has written it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DeflateJob {
  std::string path;   // the file to read
  uint64_t size = 0;  // its size when it was collected
  // Filled in by the pool:
  bool done = false;
  bool ok = false;
  std::string data;     // the entry's data: deflated, or stored when that is not smaller
  uint16_t method = 0;  // 8 deflated, 0 stored
  uint32_t crc = 0;
  std::string error;  // why ok is false
};

struct DeflatePool {
  std::mutex lock;
  std::condition_variable submitted;
  std::condition_variable finished;
  std::deque<DeflateJob*> queue;
  std::vector<std::thread> threads;
  bool stopping = false;
  int level = 6;
};

void DeflatePoolStart(DeflatePool& pool, unsigned threads, int level);
// The job belongs to the pool until DeflatePoolWait has returned for it.
void DeflatePoolSubmit(DeflatePool& pool, DeflateJob* job);
void DeflatePoolWait(DeflatePool& pool, DeflateJob* job);
// Lets the threads finish the jobs already submitted and joins them.
void DeflatePoolStop(DeflatePool& pool);
