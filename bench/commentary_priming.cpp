// A server primes the commentary at every event load: Commentary::Init posts its
// priming events and the service reads each phrase bank the sequencer hands over.
// Over a generated folder of 40 banks (20 MB of ".dat") the priming and the service
// calls until the queue drains are timed beside reading the same files' bytes once
// (the baseline, measured in the same run); the ratio is printed after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "audio/device.h"
#include "bench/bench_tree.h"
#include "bench/wall_clock.h"
#include "platform/audio/audio.h"
#include "shell/plrfile.h"

namespace {

constexpr int kBanks = 40;
constexpr int kPhrasesPerBank = 5;
constexpr size_t kPhraseBytes = 100 * 1000;  // 40 x 5 x 100 kB = 20 MB

using bench_clock::Seconds;

// Event 71 (the priming event) has one template per bank, so priming reads from all of them.
bool WriteFolder(const std::string& root) {
  const std::string src = root + "/src", out = root + "/Audio/Commentary";
  if (std::system(("mkdir -p '" + src + "' '" + out + "/eventDat'").c_str()) != 0) return false;
  std::mt19937 random(7);
  std::string desc = "table out=events.evt a=0 b=0\nevent number=71 lifetime=0 priority=1\n";
  for (int b = 1; b <= kBanks; ++b) desc += "template weight=1\nslot key=" + std::to_string(b) + "\n";
  for (int b = 1; b <= kBanks; ++b) {
    desc += "bank out=bank" + std::to_string(b) + " key=" + std::to_string(b) + " ring=2 selection=1 partitions=1\n";
    for (int p = 0; p < kPhrasesPerBank; ++p) {
      const std::string name = "p" + std::to_string(b) + "_" + std::to_string(p) + ".bin";
      std::string bytes(kPhraseBytes, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::ofstream(src + "/" + name, std::ios::binary) << bytes;
      desc += "phrase file=" + name + "\n";
    }
  }
  std::ofstream(src + "/desc.txt") << desc;
  const std::string command = "'" + bench_tree::ToolsDir() + "speechwrite' '" + src + "/desc.txt' '" + out +
                              "' >/dev/null && mv '" + out + "/events.evt' '" + out +
                              "/eventDat/events.evt' && rm -r '" + src + "'";
  return std::system(command.c_str()) == 0;
}

// Every ".dat" of the folder read whole, as the priming's own reads are.
size_t ReadDatFiles(const std::string& folder) {
  size_t total = 0;
  std::vector<char> block(Commentary::kReadBlock);
  for (int b = 1; b <= kBanks; ++b) {
    std::FILE* f = std::fopen((folder + "/bank" + std::to_string(b) + ".dat").c_str(), "rb");
    if (!f) std::abort();
    for (size_t got; (got = std::fread(block.data(), 1, block.size(), f)) > 0;) total += got;
    std::fclose(f);
  }
  return total;
}

double gPrimeSeconds = 0, gReadSeconds = 0;

void PrimeCommentary(benchmark::State& state) {
  char dir[] = "/tmp/stellwyn-bench-commentary-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string root = dir;
  if (!WriteFolder(root)) {
    state.SkipWithError("speechwrite failed");
    return;
  }
  char* home = getcwd(nullptr, 0);
  if (!home || chdir(root.c_str()) != 0) std::abort();
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Direct});
  SndAudioDevice& device = TheAudioDevice();
  device.SetQuality(2);
  if (device.Startup(nullptr) != 0) std::abort();
  gPlayerFile.announcerVolume.value = 0.5f;
  gPlayerFile.commentaryDetail.value = 3;
  if (gCommentary.OpenOn(&device) != 0) {
    state.SkipWithError("the commentary folder did not open");
    return;
  }

  double prime = 0, read = 0;
  size_t bytes = 0;
  int64_t services = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    gCommentary.Init();
    // Each service reads one block; bounded well above what 100 posts of 0.5 MB banks need.
    for (int i = 0; i < 100000 && gCommentary.QueuedPaths() > 0; ++i, ++services) gCommentary.ServiceStream();
    prime += Seconds(t0);
    if (gCommentary.QueuedPaths() != 0) {
      state.SkipWithError("the priming queue did not drain");
      break;
    }
    state.PauseTiming();
    gCommentary.Close();  // back out of buffered mode, as the session's start does
    t0 = std::chrono::steady_clock::now();
    bytes += ReadDatFiles(root + "/Audio/Commentary");
    read += Seconds(t0);
    state.ResumeTiming();
  }
  gCommentary.ResetForTest();
  device.Shutdown();
  if (chdir(home) != 0) std::abort();
  std::free(home);
  std::system(("rm -rf '" + root + "'").c_str());
  const double runs = static_cast<double>(state.iterations());
  state.counters["services_per_run"] = static_cast<double>(services) / runs;
  state.counters["MB_read_baseline"] = static_cast<double>(bytes) / runs / 1e6;
  gPrimeSeconds = prime / runs;
  gReadSeconds = read / runs;
}
BENCHMARK(PrimeCommentary)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gReadSeconds > 0)
    std::printf("priming %.1f ms, reading the banks' bytes once %.1f ms: ratio %.2f\n", gPrimeSeconds * 1e3,
                gReadSeconds * 1e3, gPrimeSeconds / gReadSeconds);
  return 0;
}
