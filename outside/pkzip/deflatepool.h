// Compresses files on several threads for an archive that is written in
// order: the writer submits jobs, and waits for each job in turn.  A job is
// a whole file, deflated with the thread's own reused libdeflate
// compressor, or one piece of a large file, deflated by the thread's reused
// zlib stream with the 32 KB before it as dictionary and ending in a sync
// flush (the last in a final block), so that the pieces in order are one
// deflate stream.  A file that a trial shows will not compress is stored,
// whole or piece by piece.  The writer bounds the memory by how much it
// submits ahead: a job holds its data, at its final size, until written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DeflateJob {
  std::string path;     // the file to read
  uint64_t size = 0;    // its size when it was collected
  bool piece = false;   // a piece of the file, not the whole file:
  uint64_t offset = 0;  //   where it begins,
  uint64_t length = 0;  //   how long it is
  bool last = false;    //   and whether it ends the file
  // For a piece: the job of the file's first piece (set by the writer),
  // whose trial decides for every piece whether the file is stored (set by
  // the pool in that job before any other piece of the file is read).
  DeflateJob* first = nullptr;
  bool trialDone = false;
  bool store = false;
  // Filled in by the pool:
  bool done = false;
  bool ok = false;
  std::string data;     // deflated, or stored when that is not smaller
  uint16_t method = 0;  // 8 deflated, 0 stored
  uint32_t crc = 0;     // of the data read
  std::string error;    // why ok is false
};

struct DeflatePool {
  std::mutex lock;
  std::condition_variable submitted;
  std::condition_variable finished;
  std::deque<DeflateJob*> queue;
  std::vector<std::thread> threads;
  bool stopping = false;
  int level = 6;       // libdeflate's, for whole files
  int pieceLevel = 6;  // zlib's, for pieces
};

void DeflatePoolStart(DeflatePool& pool, unsigned threads, int level, int pieceLevel);
// The job belongs to the pool until DeflatePoolWait has returned for it.
void DeflatePoolSubmit(DeflatePool& pool, DeflateJob* job);
void DeflatePoolWait(DeflatePool& pool, DeflateJob* job);
// Lets the threads finish the jobs already submitted and joins them.
void DeflatePoolStop(DeflatePool& pool);
