// The update engine's heavy steps on a program-sized file: applying a binary patch, unpacking an update archive
// and swapping a file into place (written, flushed to disk and renamed).
#include <benchmark/benchmark.h>

#include "app/selfupdate/bspatch.h"
#include "app/selfupdate/swap.h"
#include "app/selfupdate/testing/fixtures.h"
#include "app/selfupdate/unpack.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/testing/subprocess.h"

namespace {

using namespace velmo::selfupdate;

// 8 << 20 is 8388608 bytes, or 8 MiB.
constexpr size_t kProgramSize = 8 << 20;

// Program-like data: random blocks repeated with small changes, so it compresses and diffs as code does.
std::string ProgramBytes(size_t size, unsigned seed) {
  // The block is random on each run; the seed only steers which bytes change later and by how
  // much.
  std::string block = base::RandomBytes(64 << 10).value();
  std::string out;
  out.reserve(size);
  for (unsigned i = 0; out.size() < size; ++i) {
    // Changes add up from block to block. With seed 1, block 0 has byte 1 XORed with 1; block 1
    // keeps that and has byte 7920 XORed with 2.
    block[(i * 7919 + seed) % block.size()] ^= static_cast<char>(i + seed);
    out += block;
  }
  // Cuts off the part of the last block that goes past the wanted size.
  out.resize(size);
  return out;
}

// Making the patch with the bsdiff program happens before the timed loop, so only applying it is
// measured. The program must be installed at the path given below.
void BM_ApplyBsdiffPatch(benchmark::State& state) {
  const std::string old_data = ProgramBytes(static_cast<size_t>(state.range(0)), 1);
  std::string new_data = old_data;
  // Scattered one-byte edits: a 1 MiB file gets 256 of them.
  for (size_t i = 0; i < new_data.size(); i += 4099)
    new_data[i] ^= 0x21;
  // Moves the second half by 102400 bytes, so its matching old data lies at another offset and the
  // patch has to carry the new bytes.
  new_data.insert(new_data.size() / 2, base::RandomBytes(100 << 10).value());
  base::testing::TempDir dir;
  testing::WriteBytes(dir.path() + "/old", old_data);
  testing::WriteBytes(dir.path() + "/new", new_data);
  base::testing::RunProcess({"/usr/bin/bsdiff", dir.path() + "/old", dir.path() + "/new", dir.path() + "/patch"}, {},
                            std::chrono::minutes(10));
  const std::string patch = base::ReadFile(dir.path() + "/patch").value();
  for (auto _ : state) {
    auto out = ApplyBsdiffPatch(old_data, patch);
    if (!out || out->size() != new_data.size())
      state.SkipWithError("patch failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(new_data.size()));
}
BENCHMARK(BM_ApplyBsdiffPatch)->Arg(1 << 20)->Arg(kProgramSize)->Unit(benchmark::kMillisecond);

void BM_UnpackArchive(benchmark::State& state) {
  const std::string exe = ProgramBytes(kProgramSize, 2);
  const std::string lib = ProgramBytes(kProgramSize / 2, 3);
  // Argument 0 measures zip and 1 measures tar.gz; the label set below shows which in the results.
  const std::string format = state.range(0) ? "tar.gz" : "zip";
  const std::string archive =
      testing::MakeArchive(format, {{"linux-amd64/linux-amd64", exe}, {"linux-amd64/libvelmonet.so", lib}});
  base::testing::TempDir dir;
  for (auto _ : state) {
    // The loop does not empty the folder between iterations; each one unpacks into the same place.
    if (!UnpackArchive(archive, format, dir.path()))
      state.SkipWithError("unpack failed");
  }
  state.SetLabel(format);
  // Throughput counts unpacked bytes, 8 MiB plus 4 MiB, not the archive's size.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(exe.size() + lib.size()));
}
BENCHMARK(BM_UnpackArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SwapIn(benchmark::State& state) {
  const std::string data = ProgramBytes(kProgramSize, 4);
  base::testing::TempDir dir;
  const std::string dest = dir.path() + "/velmoapp";
  // The target exists before the first swap, so that swap also replaces a file, as the later ones
  // do.
  testing::WriteBytes(dest, data);
  for (auto _ : state) {
    if (!SwapIn(RealFileOps(), data, dest))
      state.SkipWithError("swap failed");
    // Runs inside the timed loop, so its cost is part of the result.
    DropOld(RealFileOps(), dest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_SwapIn)->Unit(benchmark::kMillisecond);

}  // namespace
