// Runs stopped at random moments and the fixtures of the kill and signal tests.
#include "moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "built_programs.h"
#include "tempdir.h"

namespace testing_support {

// Seeded from the tag, so within one build the same tag and size give the same text. The final
// resize may cut the last word to reach the exact size.
std::string TaggedText(const std::string &tag, size_t size) {
  std::string text;
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(tag)));
  while (text.size() < size) text += tag + " " + std::to_string(random() % 100000) + (random() % 7 == 0 ? "\n" : " ");
  text.resize(size);
  return text;
}

bool IsEngineTemporary(const std::string &relative) {
  std::string name = std::filesystem::path(relative).filename().string();
  // Two characters "CX", any five, then the four of ".$$$" make 11. The length is tested first, so
  // substr(7) stays in range.
  return name.size() == 11 && name.rfind("CX", 0) == 0 && name.substr(7) == ".$$$";
}

namespace {

Microseconds Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<Microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

// prepare runs outside the measured span. The shortest of three runs is kept because disturbances
// only lengthen a run, and the floor of 1000 microseconds keeps Draw's range from shrinking to
// almost nothing.
void RandomMoments::Time(const std::function<void()> &prepare, const std::function<void()> &run) {
  Microseconds shortest = Microseconds::max();
  for (int i = 0; i < 3; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    run();
    shortest = std::min(shortest, Since(start));
  }
  whole_ = std::max(shortest, Microseconds(1000));
}

Microseconds RandomMoments::Draw() {
  // Reaches 10% past the estimate, so some moments fall at or after the end of the run: with
  // whole_ at 1000, draws go from 0 to 1100.
  std::uniform_int_distribution<int64_t> pick(0, whole_.count() * 11 / 10);
  return Microseconds(pick(random_));
}

ProgramResult RandomMoments::Try(Microseconds when, const std::function<ProgramResult(Microseconds)> &run) {
  auto start = std::chrono::steady_clock::now();
  ProgramResult result = run(when);
  // Only a run that was not killed shows its full length. It can lower the estimate but not raise
  // it: 20 ms becomes 15 ms after a 15 ms run, and later draws then end at 16.5 ms.
  if (!result.killed) whole_ = std::max(std::min(whole_, Since(start)), Microseconds(1000));
  return result;
}

// Only the archive goes back. The changed input files stay in place, so the same update can be run
// again.
void UpdateCase::Reset() const { WriteFile(archive, before); }

// Performs the update once to learn the finished archive, then puts the old one back. The
// expectations do not stop the function, so a case is returned even when one fails.
UpdateCase MakeUpdateCase(const std::string &work) {
  UpdateCase update;
  MakeDirs(work);
  for (int i = 0; i < 20; ++i)
    WriteFile(work + "/old" + std::to_string(i) + ".txt", TaggedText("old" + std::to_string(i), 3000));
  WriteFile(work + "/big.txt", TaggedText("big-old", 1 << 20));
  update.archive = work + "/a.arq";
  EXPECT_EQ(RunProgram(kArq, {"a", update.archive, work + "/old*.txt", work + "/big.txt"}).status, 0);
  update.before = ReadFile(update.archive);
  WriteFile(work + "/big.txt", TaggedText("big-new", 3 << 20));  // replaces an entry
  WriteFile(work + "/added.txt", TaggedText("added", 200000));
  update.update = {"a", update.archive, work + "/big.txt", work + "/added.txt"};
  EXPECT_EQ(RunProgram(kArq, update.update).status, 0);
  update.after = ReadFile(update.archive);
  // If both states were equal, a test could not tell an update that took place from one that did
  // not.
  EXPECT_NE(update.after, update.before);
  update.Reset();
  return update;
}

void ExtractionCase::Reset() const {
  // Clearing the directory first also removes files that an earlier stopped run left behind and
  // that are not in old.
  std::filesystem::remove_all(out);
  for (const auto &[name, content] : old) WriteFile(out + "/" + name, content);
}

// fresh and old share the same 151 names but differ in content, so any file can be matched to its
// old or new version. The output directory is not filled here; call Reset before each run.
ExtractionCase MakeExtractionCase(const std::string &scratch) {
  ExtractionCase extraction;
  const std::string source = scratch + "/source";
  MakeDirs(source + "/sub");
  for (int i = 0; i < 150; ++i) {
    // Every third file goes into the subdirectory: sub/f0.txt, f1.txt, f2.txt, sub/f3.txt.
    std::string name = (i % 3 == 0 ? "sub/" : "") + std::string("f") + std::to_string(i) + ".txt";
    extraction.fresh[name] = TaggedText("new" + std::to_string(i), 500 + 37 * static_cast<size_t>(i));
    extraction.old[name] = TaggedText("old" + std::to_string(i), 300 + 11 * static_cast<size_t>(i));
  }
  extraction.fresh["large.bin"] = TaggedText("large-new", 4 << 20);
  extraction.old["large.bin"] = TaggedText("large-old", 1 << 20);
  for (const auto &[name, content] : extraction.fresh) WriteFile(source + "/" + name, content);
  // Changing into the source directory lets the pattern match names relative to it. The quotes
  // keep the shell from expanding the star, so arq receives the pattern itself.
  ProgramResult packed = RunProgram("/bin/sh", {"-c", "cd " + source + " && " + kArq + " a ../a.arq -r '*'"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  extraction.out = scratch + "/out";
  extraction.extract = {"x", scratch + "/a.arq", "-d", extraction.out, "-r", "-o"};
  return extraction;
}

}  // namespace testing_support
