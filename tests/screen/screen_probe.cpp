// A small program of the screen tests' own: takes the terminal as the
// installer does and runs the screen operations its arguments name, in
// order, so that a test can drive the layer in a real pseudo-terminal.
//
//   attr=HH      set the text attribute (hex)
//   clr, eol     clear the screen, clear to the end of the line
//   goto=C,R     go to column C, row R
//   w=TEXT       one write statement (\r \n \\ \xHH understood)
//   wl=TEXT      the same, ending the line
//   where, size  write "at X,Y" / "size CxR" and end the line
//   rk           ReadKey, then write "rk HH"
//   bk           BiosReadKeystroke, then write "bk CH/SC"
//   keys=N       N BIOS reads, each written "kI CH/SC"
//   pressed      write "pressed 0" or "pressed 1"
//   flood        write numbered lines without end
//   big=N        one write statement of N x's and "END"
//   runerror=N   end through the run-time error report with code N
//   stop         stop itself (SIGSTOP) until continued
//   busy=PATH    long work that writes nothing (as a copy) until the file
//                PATH exists, keeping the screen shown (KeepShown) between
//                its steps; at most 30 s
//   break        a Ctrl-Break noted, then a write statement (which ends)
//   fault        a memory fault
// A first argument "zerosize" makes the terminal report no size first.
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/run_error.h"
#include "install/screen/screen.h"

namespace {

namespace screen = orlax::screen;

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

void Run(std::string_view command) {
  const std::size_t eq = command.find('=');
  const std::string_view name = command.substr(0, eq);
  const std::string value = eq == std::string_view::npos ? "" : std::string(command.substr(eq + 1));
  if (name == "attr") {
    screen::SetTextAttr(static_cast<std::uint8_t>(std::strtol(value.c_str(), nullptr, 16)));
  } else if (name == "clr") {
    screen::ClrScr();
  } else if (name == "eol") {
    screen::ClrEol();
  } else if (name == "goto") {
    int col = 0;
    int row = 0;
    std::sscanf(value.c_str(), "%d,%d", &col, &row);
    screen::GotoXY(col, row);
  } else if (name == "w") {
    screen::Write(Unescape(value));
  } else if (name == "wl") {
    screen::WriteLn(Unescape(value));
  } else if (name == "where") {
    const int x = screen::WhereX();
    const int y = screen::WhereY();
    screen::WriteLn({"at ", std::to_string(x), ",", std::to_string(y)});
  } else if (name == "size") {
    screen::WriteLn({"size ", std::to_string(screen::WindowCols()), "x", std::to_string(screen::WindowRows())});
  } else if (name == "rk") {
    const char ch = screen::ReadKey();
    screen::WriteLn({"rk ", Hex(static_cast<unsigned char>(ch))});
  } else if (name == "bk") {
    const screen::Keystroke k = screen::BiosReadKeystroke();
    screen::WriteLn({"bk ", Hex(k.ch), "/", Hex(k.scan)});
  } else if (name == "keys") {
    const int count = std::atoi(value.c_str());
    for (int i = 1; i <= count; ++i) {
      const screen::Keystroke k = screen::BiosReadKeystroke();
      screen::WriteLn({"k", std::to_string(i), " ", Hex(k.ch), "/", Hex(k.scan)});
    }
  } else if (name == "pressed") {
    screen::WriteLn(screen::KeyPressed() ? "pressed 1" : "pressed 0");
  } else if (name == "flood") {
    for (long i = 1;; ++i) screen::WriteLn({"line ", std::to_string(i)});
  } else if (name == "big") {
    screen::Write(std::string(std::strtoul(value.c_str(), nullptr, 10), 'x') + "END");
  } else if (name == "runerror") {
    orlax::RunError(std::atoi(value.c_str()), orlax::Place{0x0999, 0x0012});
  } else if (name == "stop") {
    ::raise(SIGSTOP);
  } else if (name == "busy") {
    for (int step = 0; step < 6000 && ::access(value.c_str(), F_OK) != 0; ++step) {
      screen::KeepShown();
      ::usleep(5000);
    }
  } else if (name == "break") {
    screen::NoteCtrlBreak();
    screen::Write("not reached");
  } else if (name == "fault") {
    // A real processor fault: a store to a page mapped with no access, its
    // address read through a volatile so that no compiler sees what it is.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::exit(3);
    int* volatile nowhere = static_cast<int*>(page);
    *nowhere = 1;
  } else {
    std::fprintf(stderr, "screen_probe: unknown command %s\n", std::string(command).c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "zerosize") == 0) {
    struct winsize none = {};
    ::ioctl(STDIN_FILENO, TIOCSWINSZ, &none);
    first = 2;
  }
  if (const screen::ScreenStart fit = screen::StartTerminal(); fit != screen::ScreenStart::kOk) {
    screen::ReportRefusal(fit);
    return 1;
  }
  for (int i = first; i < argc; ++i) Run(argv[i]);
  return 0;
}
