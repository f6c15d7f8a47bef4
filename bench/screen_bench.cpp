// The screen layer's cost: what a clear screen and a full screen of text
// send to the terminal, in bytes, and how long the picture and its painting
// take (the write to the terminal itself is one system call per statement
// and not counted here).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "install/screen/model.h"
#include "install/screen/paint.h"

namespace {

using orlax::screen::ScreenModel;
using orlax::screen::TerminalPainter;

struct Screen {
  std::unique_ptr<ScreenModel> model = std::make_unique<ScreenModel>();
  std::unique_ptr<TerminalPainter> painter = std::make_unique<TerminalPainter>();
  std::string out;

  Screen() {
    model->Reset(80, 25);
    painter->Reset(80, 25);
  }
  static void BeforeScroll(void* self) {
    auto* s = static_cast<Screen*>(self);
    s->painter->Scroll(*s->model, s->out);
  }
  // One statement; returns its bytes.
  std::size_t Write(std::string_view text) {
    model->Write(text, BeforeScroll, this);
    return Show();
  }
  std::size_t Show() {
    painter->Paint(*model, out);
    const std::size_t size = out.size();
    out.clear();
    return size;
  }
};

// A clear of the whole screen, each time in a new attribute so that every
// cell is sent again.
void ClearScreen(benchmark::State& state) {
  Screen s;
  std::size_t bytes = 0;
  std::uint8_t attr = 0x17;
  for (auto _ : state) {
    attr = attr == 0x17 ? 0x1F : 0x17;
    s.model->set_attr(attr);
    s.model->Clear();
    bytes = s.Show();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes_per_clear"] = static_cast<double>(bytes);
}
BENCHMARK(ClearScreen);

// A full screen of text after a clear: 25 write statements of 79
// characters, each but the last ending its line, every character different
// from the screen before.
void FullScreenOfText(benchmark::State& state) {
  Screen s;
  s.model->set_attr(0x17);
  s.model->Clear();
  s.Show();
  std::string lines[2] = {std::string(79, 'a') + "\r\n", std::string(79, 'b') + "\r\n"};
  std::size_t bytes = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string& line = lines[round++ & 1];
    s.model->GoTo(1, 1);
    bytes = 0;
    for (int row = 1; row < 25; ++row) bytes += s.Write(line);
    bytes += s.Write(std::string_view(line).substr(0, 79));
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes_per_screen"] = static_cast<double>(bytes);
  state.counters["bytes_per_line"] = static_cast<double>(bytes) / 25.0;
  state.counters["chars_per_line"] = 79;
}
BENCHMARK(FullScreenOfText);

// Lines written at the bottom row, each scrolling the screen: the copier's
// list of files. Each costs its characters, the line end that scrolls, and
// the new row's blanks.
void ScrollingLine(benchmark::State& state) {
  Screen s;
  s.model->set_attr(0x17);
  s.model->Clear();
  s.Show();
  s.model->GoTo(1, 25);
  s.Show();
  const std::string line = "  orlax.exe\r\n";
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = s.Write(line);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes_per_line"] = static_cast<double>(bytes);
  state.counters["chars_per_line"] = static_cast<double>(line.size() - 2);
}
BENCHMARK(ScrollingLine);

}  // namespace

BENCHMARK_MAIN();
