// Throughput of the signal path: audio seconds processed per CPU second, and peak memory.
//
//   talvo-signal-throughput-bench edges FILE [off]  input -> front end -> limiter -> edges
//   talvo-signal-throughput-bench ring FILE [off]   input -> edges -> UART -> FSK handler ->
//                                                   RxRing, with the receive loop's polling
// "off" leaves out the receiver front end (the band-pass before the limiter).
//
// Prints one line: mode, audio seconds, CPU seconds, times real time, edges or codes, a hash of
// the edge times or codes (equal hashes: the same output), peak resident memory in kB. Run it through bench/signal_throughput.sh.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/port_timing.h"
#include "acquisition/receive_ring.h"
#include "host/signal_input.h"
#include "machine/clock.h"
#include "machine/host_interfaces.h"
#include "machine/ports.h"
#include "settings/station_settings.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "edges") != 0 && std::strcmp(argv[1], "ring") != 0)) {
    std::fprintf(stderr, "usage: %s edges|ring FILE [off]\n", argv[0]);
    return 2;
  }
  const bool ring = std::strcmp(argv[1], "ring") == 0;
  host::Options options;
  options.input = argv[2];
  options.inputGiven = true;
  const bool bare = argc == 4 && std::strcmp(argv[3], "off") == 0;
  if (bare) options.frontEnd.mode = "off";
  const double start = CpuSeconds();
  std::unique_ptr<machine::EdgeSource> source = host::OpenSignalSource(options);

  uint64_t count = 0;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the edge times or codes
  auto mix = [&hash](uint64_t value) {
    for (int i = 0; i < 8; ++i, value >>= 8) hash = (hash ^ (value & 0xFF)) * 1099511628211ull;
  };
  double audioSeconds = 0;
  // The machine asks for edges up to its clock in small steps, skipping the steps the source
  // has said are quiet; so does this loop. It stops a second of machine time after the last edge.
  if (!ring) {
    const uint64_t step = machine::kPollQuantum;
    uint64_t limit = 0, lastEdge = 0, quiet = 0;
    for (;;) {
      limit += step;
      if (limit > quiet) {
        while (auto edge = source->NextEdge(limit)) {
          ++count;
          lastEdge = *edge;
          mix(*edge);
        }
        quiet = source->QuietUntil();
      }
      if (limit > lastEdge + uint64_t(machine::kTimerCountsPerSecond)) break;
    }
    audioSeconds = double(lastEdge) / machine::kTimerCountsPerSecond;
  } else {
    machine::ResetClock();
    machine::ResetDevices();
    machine::SetPace(machine::Pace::Fast);
    machine::InstallEdgeSource(source.get());
    CenterPeriod = 994;
    RxMode = 0;
    BaudRate = 45;
    DataBits = 5;
    CharMask = 31;
    ParityMode = 0;
    ExtraBit = 0;
    InvertTones = 0;
    SetupPort(0x3F8, 4);
    StartFskReceive();
    uint64_t lastCode = 0;
    for (;;) {
      machine::AdvancePollQuantum();
      while (RingHasData()) {
        mix(RingRead());
        ++count;
        lastCode = machine::Now();
      }
      if (machine::Now() > lastCode + uint64_t(2 * machine::kTimerCountsPerSecond)) break;
    }
    StopFskReceive();
    machine::InstallEdgeSource(nullptr);
    audioSeconds = double(lastCode) / machine::kTimerCountsPerSecond;
  }
  const double cpu = CpuSeconds() - start;
  std::printf("%-5s %-9s audio %8.1f s  cpu %7.3f s  %7.0f x real time  %9llu %s  hash %016llx  peak %7ld kB\n",
              argv[1], bare ? "bare" : "front end", audioSeconds, cpu, audioSeconds / cpu,
              static_cast<unsigned long long>(count), ring ? "codes" : "edges",
              static_cast<unsigned long long>(hash), PeakKilobytes());
  return 0;
}
