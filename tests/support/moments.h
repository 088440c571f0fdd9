// Test helper for runs stopped at random moments (the kill and signal
// tests): the moments are drawn over the length of an undisturbed run, and
// the fixtures those tests share, an archive to update and files to extract
// over older ones, with contents that tell their version.
#ifndef TESTS_MOMENTS_H
#define TESTS_MOMENTS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program.h"

namespace testing_support {

using Microseconds = std::chrono::microseconds;

// Text that compresses a little and differs by its tag, so that an old and
// a new file never look alike.
std::string TaggedText(const std::string &tag, size_t size);

// A temporary file of the engine (CX?????.$$$), by its path's last part.
bool IsEngineTemporary(const std::string &relative);

class RandomMoments {
 public:
  explicit RandomMoments(unsigned seed) : random_(seed) {}
  // Times an undisturbed run: the shortest of three (a run slowed by a busy
  // machine would put most moments after the end), at least 1 ms.
  void Time(const std::function<void()> &prepare, const std::function<void()> &run);
  // A moment from 0 to a little more than an undisturbed run.
  Microseconds Draw();
  // Runs one try stopped at when. A run that ends before its moment shows
  // that the machine got less busy since the run was timed: the moments to
  // come are drawn over that run's length, so that they keep landing during
  // the work on any machine.
  ProgramResult Try(Microseconds when, const std::function<ProgramResult(Microseconds)> &run);
  Microseconds whole() const { return whole_; }

 private:
  std::mt19937_64 random_;
  Microseconds whole_{1000};
};

// An archive of 21 files and the update that replaces its large entry and
// adds one: before and after are the archive's bytes around the update.
struct UpdateCase {
  std::string archive, before, after;
  std::vector<std::string> update;  // arq's arguments
  void Reset() const;               // puts the old archive back
};
UpdateCase MakeUpdateCase(const std::string &work);

// 150 small files (a third in sub/) and a large one, packed into an
// archive, to be extracted over older versions of themselves.
struct ExtractionCase {
  std::map<std::string, std::string> fresh, old;  // by path below out
  std::string out;
  std::vector<std::string> extract;  // arq's arguments
  void Reset() const;                // out holds the old files only
};
ExtractionCase MakeExtractionCase(const std::string &scratch);

}  // namespace testing_support

#endif  // TESTS_MOMENTS_H
