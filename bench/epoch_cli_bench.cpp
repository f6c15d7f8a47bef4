// orlax-epoch's speed: the reduction alone on a million orbits, the same
// orbits through the plain row format (reading, reduction, formatting) in
// memory, its reading and formatting parts alone, and the whole program on
// a file of a million rows with its output to a file: against its C peer,
// --jobs on ten million rows against as many processes on the file split
// by hand, plain and catalogue rows against the build of an earlier commit,
// a .gz file against zcat piped into it, and CSV and JSON against plain
// rows.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/paired.h"
#include "epoch/angles.h"
#include "epoch/reduction.h"
#include "epoch_cli/epoch_cli.h"

extern char** environ;

namespace {

using namespace orlax::epoch_cli;

constexpr int kRows = 1000000;

struct Orbit {
  double i, n, w;
};

const std::vector<Orbit>& Orbits() {
  static const std::vector<Orbit> orbits = [] {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> turn(0.0, 360.0);
    std::uniform_real_distribution<double> half(0.0, 180.0);
    std::vector<Orbit> v(kRows);
    for (Orbit& o : v) o = {half(random), turn(random), turn(random)};
    return v;
  }();
  return orbits;
}

// The rows as a catalogue would give them: six decimals, blanks between.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    v.reserve(kRows);
    char text[128];
    for (const Orbit& o : Orbits()) {
      std::snprintf(text, sizeof text, "%.6f %.6f %.6f\n", o.i, o.n, o.w);
      v.emplace_back(text);
    }
    return v;
  }();
  return lines;
}

void BM_ReductionAlone(benchmark::State& state) {
  const auto& orbits = Orbits();
  std::size_t k = 0;
  for (auto _ : state) {
    const Orbit& o = orbits[k];
    benchmark::DoNotOptimize(orlax::epoch::TryReduceElements(1950, 2000, o.i, o.n, o.w));
    k = k + 1 == orbits.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReductionAlone);

void BM_PlainRow(benchmark::State& state) {
  const auto& lines = Lines();
  static char out[kMaxLine + 64];
  const RowSettings settings{1950, 2000, Format::kPlain, {}};
  FileState file;
  std::size_t k = 0;
  for (auto _ : state) {
    RowResult result;
    benchmark::DoNotOptimize(ReduceRow(settings, file, lines[k], out, result));
    k = k + 1 == lines.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRow);

void BM_ReadThreeAngles(benchmark::State& state) {
  const auto& lines = Lines();
  std::size_t k = 0;
  for (auto _ : state) {
    std::string_view line = lines[k];
    double v = 0;
    for (int e = 0; e < 3; ++e) {
      const std::size_t end = line.find_first_of(" \n");
      ParseAngle(line.substr(0, end), v);
      benchmark::DoNotOptimize(v);
      line.remove_prefix(end + 1);
    }
    k = k + 1 == lines.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadThreeAngles);

void BM_FormatThreeAngles(benchmark::State& state) {
  const auto& orbits = Orbits();
  char text[80];
  std::size_t k = 0;
  for (auto _ : state) {
    const Orbit& o = orbits[k];
    benchmark::DoNotOptimize(FormatAngle(o.i, 6, text));
    benchmark::DoNotOptimize(FormatAngle(o.n, 6, text));
    benchmark::DoNotOptimize(FormatAngle(o.w, 6, text));
    k = k + 1 == orbits.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatThreeAngles);

// The angles of Lines() as the program reads them.
const std::vector<Orbit>& ReadOrbits() {
  static const std::vector<Orbit> orbits = [] {
    std::vector<Orbit> v;
    v.reserve(kRows);
    for (const std::string& text : Lines()) {
      std::string_view line = text;
      double angle[3] = {};
      for (double& a : angle) {
        const std::size_t end = line.find_first_of(" \n");
        ParseAngle(line.substr(0, end), a);
        line.remove_prefix(end + 1);
      }
      v.push_back({angle[0], angle[1], angle[2]});
    }
    return v;
  }();
  return orbits;
}

// The whole program on a million rows from a file, output to a file; the
// manual time is the wall time of one run, the rate rows per second. Each
// run comes right after the reduction alone on the same million orbits in
// this process, so that both see the same load on the machine: "ratio" is
// the run's time over the reduction's.
void BM_WholeProgramMillionRows(benchmark::State& state) {
  const std::string dir = ORLAX_BENCH_DIR;
  const std::string input = dir + "/epoch_cli_rows.txt";
  const std::string output = dir + "/epoch_cli_rows.out";
  {
    FILE* f = std::fopen(input.c_str(), "w");
    for (const std::string& line : Lines()) std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  const auto& orbits = ReadOrbits();
  double reduction_seconds = 0.0;
  double program_seconds = 0.0;
  for (auto _ : state) {
    const auto reduction_start = std::chrono::steady_clock::now();
    for (const Orbit& o : orbits) {
      benchmark::DoNotOptimize(orlax::epoch::TryReduceElements(1950, 2000, o.i, o.n, o.w));
    }
    reduction_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - reduction_start).count();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {ORLAX_EPOCH_CLI_BIN, input.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawn(&pid, ORLAX_EPOCH_CLI_BIN, &actions, nullptr, const_cast<char**>(argv), environ);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("orlax-epoch failed");
    const double seconds = std::chrono::duration<double>(stop - start).count();
    program_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["reduction_ns_per_row"] = reduction_seconds / static_cast<double>(state.iterations()) / kRows * 1e9;
  state.counters["ratio"] = program_seconds / reduction_seconds;
}
BENCHMARK(BM_WholeProgramMillionRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts program on each input at once, standard output of each to its
// output, extra arguments first; waits for all. The wall time in seconds,
// or a negative value when one failed. The outputs of the round before are
// emptied before the clock starts: freeing their pages is the system's
// work, not the program's, and one large file is freed on one core where
// many small ones are freed on many.
double TimedRuns(const char* program, const std::vector<std::string>& extra, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& outputs) {
  std::vector<pid_t> pids(inputs.size());
  for (const std::string& output : outputs) ::truncate(output.c_str(), 0);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<const char*> argv{program};
    for (const std::string& a : extra) argv.push_back(a.c_str());
    argv.push_back(inputs[k].c_str());
    argv.push_back(nullptr);
    posix_spawn(&pids[k], program, &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  bool failed = false;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const auto stop = std::chrono::steady_clock::now();
  return failed ? -1.0 : std::chrono::duration<double>(stop - start).count();
}

// One run of program on input with standard output to output.
double TimedRun(const char* program, const std::string& input, const std::string& output) {
  return TimedRuns(program, {}, {input}, {output});
}

std::string FileText(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// orlax-epoch against its C peer (bench/epoch_peer.c) on the same million
// plain rows, interleaved; the peer's output must be orlax-epoch's byte for
// byte. "speed_ratio" is the peer's median time over orlax-epoch's: above 1
// when orlax-epoch is the quicker.
void BM_WholeProgramAgainstCPeer(benchmark::State& state) {
  const std::string dir = ORLAX_BENCH_DIR;
  const std::string input = dir + "/epoch_cli_rows.txt";
  const std::string ours = dir + "/epoch_cli_rows.out";
  const std::string peers = dir + "/epoch_peer_rows.out";
  {
    FILE* f = std::fopen(input.c_str(), "w");
    for (const std::string& line : Lines()) std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  std::vector<double> program, peer;
  for (auto _ : state) {
    const double a = TimedRun(ORLAX_EPOCH_PEER_BIN, input, peers);
    const double b = TimedRun(ORLAX_EPOCH_CLI_BIN, input, ours);
    if (a < 0 || b < 0) state.SkipWithError("a program failed");
    peer.push_back(a);
    program.push_back(b);
    state.SetIterationTime(a + b);
  }
  if (FileText(ours) != FileText(peers)) state.SkipWithError("the C peer's output differs from orlax-epoch's");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["orlax_epoch_rows_per_s"] = kRows / median(program);
  state.counters["c_peer_rows_per_s"] = kRows / median(peer);
  state.counters["speed_ratio"] = median(peer) / median(program);
}
BENCHMARK(BM_WholeProgramAgainstCPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// --jobs 14 on ten million plain rows, against fourteen --jobs 1 processes
// at once on the same file split by hand into fourteen pieces at line
// ends (the most that approach gives), and against one --jobs 1 process;
// interleaved, the first two in turns of alternating order. The outputs must be the same bytes. "split_over_jobs" is
// the split run's median time over --jobs 14's (at least 1: no slower);
// "jobs1_over_jobs" is --jobs 1's over --jobs 14's (the speedup). Meant for
// a machine with at least 15 cores.
void BM_JobsAgainstSplitProcesses(benchmark::State& state) {
  constexpr int kJobs = 14;
  constexpr int kCopies = 10;  // of the million rows
  const std::string dir = ORLAX_BENCH_DIR;
  const std::string input = dir + "/epoch_cli_10m.txt";
  const std::string output = dir + "/epoch_cli_10m.out";
  std::vector<std::string> pieces, piece_outputs;
  {
    std::string all;
    for (int c = 0; c < kCopies; ++c) {
      for (const std::string& line : Lines()) all += line;
    }
    FILE* f = std::fopen(input.c_str(), "w");
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    std::size_t begin = 0;
    for (int k = 0; k < kJobs; ++k) {
      std::size_t end = k + 1 == kJobs ? all.size() : all.find('\n', all.size() / kJobs * (k + 1)) + 1;
      pieces.push_back(dir + "/epoch_cli_10m.part" + std::to_string(k));
      piece_outputs.push_back(pieces.back() + ".out");
      FILE* p = std::fopen(pieces.back().c_str(), "w");
      std::fwrite(all.data() + begin, 1, end - begin, p);
      std::fclose(p);
      begin = end;
    }
  }
  const std::vector<std::string> jobs = {"--jobs", std::to_string(kJobs)};
  std::vector<double> many, split, one;
  bool split_first = false;  // the order of the two turns, from one round to the next
  for (auto _ : state) {
    const double b0 = split_first ? TimedRuns(ORLAX_EPOCH_CLI_BIN, {}, pieces, piece_outputs) : 0.0;
    const double a = TimedRuns(ORLAX_EPOCH_CLI_BIN, jobs, {input}, {output});
    const double b = split_first ? b0 : TimedRuns(ORLAX_EPOCH_CLI_BIN, {}, pieces, piece_outputs);
    const double c = TimedRuns(ORLAX_EPOCH_CLI_BIN, {"--jobs", "1"}, {input}, {output + "1"});
    split_first = !split_first;
    if (a < 0 || b < 0 || c < 0) state.SkipWithError("a run failed");
    many.push_back(a);
    split.push_back(b);
    one.push_back(c);
    state.SetIterationTime(a);
  }
  std::string joined;
  for (const std::string& p : piece_outputs) joined += FileText(p);
  const std::string ours = FileText(output);
  if (ours != joined || ours != FileText(output + "1")) state.SkipWithError("the outputs differ");
  state.counters["hardware_threads"] = std::thread::hardware_concurrency();
  state.counters["jobs_rows_per_s"] = kCopies * kRows / Median(many);
  state.counters["split_rows_per_s"] = kCopies * kRows / Median(split);
  state.counters["split_over_jobs"] = Median(split) / Median(many);
  state.counters["jobs1_over_jobs"] = Median(one) / Median(many);
}
BENCHMARK(BM_JobsAgainstSplitProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
// Waits for pid; true when it exited with status 0.
bool Exited(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// orlax-epoch with args, standard input from input (or none), output to
// output; false when it failed.
bool RunProgram(const char* program, std::vector<std::string> args, const std::string& input,
                const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return spawned && Exited(pid);
}

// zcat gz | orlax-epoch > output, the two processes joined by a pipe.
bool RunZcatPipe(const std::string& gz, const std::string& output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t zcat_actions;
  posix_spawn_file_actions_init(&zcat_actions);
  posix_spawn_file_actions_adddup2(&zcat_actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&zcat_actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&zcat_actions, pipe_fds[1]);
  const char* zcat_argv[] = {"zcat", gz.c_str(), nullptr};
  pid_t zcat = 0;
  const bool zcat_spawned =
      posix_spawnp(&zcat, "zcat", &zcat_actions, nullptr, const_cast<char**>(zcat_argv), environ) == 0;
  posix_spawn_file_actions_destroy(&zcat_actions);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {ORLAX_EPOCH_CLI_BIN, nullptr};
  pid_t pid = 0;
  const bool spawned =
      posix_spawn(&pid, ORLAX_EPOCH_CLI_BIN, &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  const bool zcat_ok = zcat_spawned && Exited(zcat);
  return spawned && Exited(pid) && zcat_ok;
}

// The million plain rows in a file, made once.
const std::string& RowsFile() {
  static const std::string path = [] {
    const std::string file = std::string(ORLAX_BENCH_DIR) + "/epoch_cli_rows.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    for (const std::string& line : Lines()) std::fputs(line.c_str(), f);
    std::fclose(f);
    return file;
  }();
  return path;
}

// Reading a .gz file against zcat piped into the program, interleaved:
// "gz_over_zcat_pipe" is the ratio of the medians (at most 1.1 wanted).
void BM_GzipFileAgainstZcatPipe(benchmark::State& state) {
  const std::string dir = ORLAX_BENCH_DIR;
  const std::string gz = RowsFile() + ".gz";
  if (std::system(("gzip -c '" + RowsFile() + "' > '" + gz + "'").c_str()) != 0) {
    state.SkipWithError("gzip failed");
    return;
  }
  const std::string piped = dir + "/epoch_cli_zcat.out";
  const std::string direct = dir + "/epoch_cli_gz.out";
  orlax::bench::Paired paired(2);
  for (auto _ : state) {
    if (!paired.Run(0, [&] { return RunZcatPipe(gz, piped); }) ||
        !paired.Run(1, [&] { return RunProgram(ORLAX_EPOCH_CLI_BIN, {gz}, "", direct); })) {
      state.SkipWithError("a run failed");
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  if (FileText(piped) != FileText(direct)) state.SkipWithError("the .gz file's output differs from zcat's");
  orlax::bench::Remember(state, "zcat_pipe_ms", paired.MedianOf(0) * 1e3, "zcat rows.gz | orlax-epoch (ms)");
  orlax::bench::Remember(state, "gz_file_ms", paired.MedianOf(1) * 1e3, "orlax-epoch rows.gz (ms)");
  orlax::bench::Remember(state, "gz_over_zcat_pipe", paired.MedianOf(1) / paired.MedianOf(0),
                         "orlax-epoch rows.gz over zcat | orlax-epoch (at most 1.1)");
}
BENCHMARK(BM_GzipFileAgainstZcatPipe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

// The same orbits as a JSON array, one object a line with a name, and as
// plain rows, interleaved: "json_over_plain_rows_per_s" is JSON's rate of
// orbits over plain's (at least 0.5 wanted).
void BM_JsonAgainstPlainRows(benchmark::State& state) {
  const std::string dir = ORLAX_BENCH_DIR;
  const std::string json = dir + "/epoch_cli_rows.json";
  {
    FILE* f = std::fopen(json.c_str(), "w");
    std::fputs("[\n", f);
    const auto& lines = Lines();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      std::string_view line = lines[k];
      const std::size_t a = line.find(' ');
      const std::size_t b = line.find(' ', a + 1);
      std::fprintf(f, "  {\"name\": \"orbit %zu\", \"i\": %.*s, \"node\": %.*s, \"peri\": %.*s}%s\n", k,
                   static_cast<int>(a), line.data(), static_cast<int>(b - a - 1), line.data() + a + 1,
                   static_cast<int>(line.size() - b - 2), line.data() + b + 1, k + 1 < lines.size() ? "," : "");
    }
    std::fputs("]\n", f);
    std::fclose(f);
  }
  const std::string plain_out = dir + "/epoch_cli_rows.out";
  const std::string json_out = dir + "/epoch_cli_json.out";
  orlax::bench::Paired paired(2);
  for (auto _ : state) {
    if (!paired.Run(0, [&] { return RunProgram(ORLAX_EPOCH_CLI_BIN, {RowsFile()}, "", plain_out); }) ||
        !paired.Run(1, [&] {
          return RunProgram(ORLAX_EPOCH_CLI_BIN, {"--format", "json", "--from", "1950", "--to", "2000", json}, "",
                            json_out);
        })) {
      state.SkipWithError("a run failed");
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  orlax::bench::Remember(state, "plain_rows_per_s", kRows / paired.MedianOf(0), "plain rows a second");
  orlax::bench::Remember(state, "json_objects_per_s", kRows / paired.MedianOf(1), "JSON objects a second");
  orlax::bench::Remember(state, "json_over_plain_rows_per_s", paired.MedianOf(0) / paired.MedianOf(1),
                         "JSON's rate over plain's (at least 0.5)");
}
BENCHMARK(BM_JsonAgainstPlainRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

// The files of the row-format comparisons: the million orbits of Lines()
// as plain rows; the same as minor-planet catalogue lines of the real width
// (F9.5 fields at the catalogue's columns) behind a text header; as CSV
// with ',' and points, and as CSV with ';' and decimal commas, each with a
// name and two other fields around the angles, as catalogues' exports have.
struct RowFiles {
  std::string plain, mpc, csv, semicolon;
};

const RowFiles& MakeRowFiles() {
  static const RowFiles files = [] {
    const std::string dir = ORLAX_BENCH_DIR;
    RowFiles f{dir + "/rows_plain.txt", dir + "/rows_mpc.dat", dir + "/rows.csv", dir + "/rows_semicolon.csv"};
    FILE* plain = std::fopen(f.plain.c_str(), "w");
    FILE* mpc = std::fopen(f.mpc.c_str(), "w");
    FILE* csv = std::fopen(f.csv.c_str(), "w");
    FILE* semicolon = std::fopen(f.semicolon.c_str(), "w");
    std::fputs("Orbits for the benchmark\n", mpc);
    std::fputs(std::string(160, '-').append("\n").c_str(), mpc);
    std::fputs("name,a,e,i,node,peri,H\n", csv);
    std::fputs("name;a;e;i;Omega;omega;H\n", semicolon);
    char text[256];
    long k = 0;
    for (const Orbit& o : Orbits()) {
      ++k;
      std::fprintf(plain, "%.6f %.6f %.6f\n", o.i, o.n, o.w);
      // The catalogue's fields hold [0, 360) at five decimals.
      const double n = std::min(o.n, 359.99999);
      const double w = std::min(o.w, 359.99999);
      std::snprintf(text, sizeof text,
                    "%05ld    3.34  0.12 K239D  60.07966  %9.5f  %9.5f  %9.5f  0.0789126  0.21406048   2.7660512  0 "
                    "MPO752723  7283 123 1801-2023 0.65 M-v 30k MPCLINUX   0000      (%ld) Orbit%-14ld20230913",
                    k % 100000, w, n, o.i, k, k);
      std::fprintf(mpc, "%s\n", text);
      std::fprintf(csv, "Orbit %ld,2.7660512,0.0789126,%.6f,%.6f,%.6f,3.34\n", k, o.i, o.n, o.w);
      std::snprintf(text, sizeof text, "Orbit %ld;2.7660512;0.0789126;%.6f;%.6f;%.6f;3.34", k, o.i, o.n, o.w);
      for (char* c = text; *c != '\0'; ++c) {
        if (*c == '.') *c = ',';
      }
      std::fprintf(semicolon, "%s\n", text);
    }
    for (FILE* file : {plain, mpc, csv, semicolon}) std::fclose(file);
    return f;
  }();
  return files;
}

// One run of a program with the given arguments, standard output to a
// file; true when it ended with status 0.
bool RunArgs(const char* program, std::vector<std::string> args, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#ifdef ORLAX_EPOCH_CLI_BASE_BIN
// Plain and minor-planet rows against orlax-epoch built from the commit
// the row formats are held to (ORLAX_EPOCH_CLI_BASE_COMMIT), the four runs
// interleaved; the two outputs must be the same bytes. "ratio" is this
// build's median time over the base's: at most 1.03 is the target.
void BM_RowsAgainstBaseCommit(benchmark::State& state) {
  const RowFiles& files = MakeRowFiles();
  const std::string dir = ORLAX_BENCH_DIR;
  const bool mpc = state.range(0) == 1;
  const std::vector<std::string> args =
      mpc ? std::vector<std::string>{"--format", "mpc-minor", "--to", "1950", files.mpc}
          : std::vector<std::string>{files.plain};
  const std::string ours = dir + "/rows_ours.out";
  const std::string base = dir + "/rows_base.out";
  orlax::bench::Paired paired(2);
  for (auto _ : state) {
    const bool ok = paired.Run(0, [&] { return RunArgs(ORLAX_EPOCH_CLI_BASE_BIN, args, base); }) &&
                    paired.Run(1, [&] { return RunArgs(ORLAX_EPOCH_CLI_BIN, args, ours); });
    if (!ok) state.SkipWithError("a program failed");
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  if (FileText(ours) != FileText(base)) state.SkipWithError("the output differs from the base commit's");
  const std::string what = mpc ? "minor-planet rows" : "plain rows";
  orlax::bench::Remember(state, "base_rows_per_s", kRows / paired.MedianOf(0),
                         what + ", base " ORLAX_EPOCH_CLI_BASE_COMMIT " (rows/s)");
  orlax::bench::Remember(state, "rows_per_s", kRows / paired.MedianOf(1), what + ", this build (rows/s)");
  orlax::bench::Remember(state, "ratio", paired.MedianOf(1) / paired.MedianOf(0),
                         what + ": this build's time over the base's (at most 1.03)");
}
BENCHMARK(BM_RowsAgainstBaseCommit)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
#endif

// CSV rows (',' with points, and ';' with decimal commas) against plain
// rows of the same orbits, interleaved: "ratio" is CSV's rows a second
// over plain's, at least 0.5 the target.
void BM_CsvAgainstPlain(benchmark::State& state) {
  const RowFiles& files = MakeRowFiles();
  const std::string dir = ORLAX_BENCH_DIR;
  const bool semicolon = state.range(0) == 1;
  const std::vector<std::string> plain_args{"--from", "2000", "--to", "1950", files.plain};
  const std::vector<std::string> csv_args{"--format", "csv", "--from", "2000", "--to", "1950",
                                          semicolon ? files.semicolon : files.csv};
  orlax::bench::Paired paired(2);
  for (auto _ : state) {
    const bool ok = paired.Run(0, [&] { return RunArgs(ORLAX_EPOCH_CLI_BIN, plain_args, dir + "/rows_plain.out"); }) &&
                    paired.Run(1, [&] { return RunArgs(ORLAX_EPOCH_CLI_BIN, csv_args, dir + "/rows_csv.out"); });
    if (!ok) state.SkipWithError("a program failed");
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  const std::string what = semicolon ? "csv ';' with decimal commas" : "csv ','";
  orlax::bench::Remember(state, "plain_rows_per_s", kRows / paired.MedianOf(0), "plain rows (rows/s)");
  orlax::bench::Remember(state, "csv_rows_per_s", kRows / paired.MedianOf(1), what + " (rows/s)");
  orlax::bench::Remember(state, "ratio", paired.MedianOf(0) / paired.MedianOf(1),
                         what + ": rows a second over plain's (at least 0.5)");
}
BENCHMARK(BM_CsvAgainstPlain)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace

int main(int argc, char** argv) { return orlax::bench::RunAndSummarise(argc, argv); }
