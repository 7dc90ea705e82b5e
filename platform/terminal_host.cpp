// The host back end's console: the terminal the program runs in.
//
// The terminal stays as the user had it until a program handler is set at 1Ch (the program
// takes the screen over); from then until the layer's own handler is set back, the layer
// owns it: raw input, the alternate screen, mouse reporting, the cursor shown only where the
// BIOS cursor lies on the screen. Everything runs from the program's thread: the signal
// handlers only note what happened (or, when the program ends by a signal, give the terminal
// back with write and tcsetattr alone).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/bios_data.h"
#include "platform/console_internal.h"
#include "platform/exit_cleanup.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/paths.h"
#include "platform/real_memory.h"
#include "platform/terminal_input.h"
#include "platform/terminal_render.h"
#include "platform/terminal_settings.h"
#include "platform/type_ahead.h"

#ifdef __linux__
#include <linux/tiocl.h>
#endif

namespace platform::internal {
namespace {

constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
// Ticks that were due while the program was busy are run at once up to this many; the rest
// are lost, as ticks are on DOS while interrupts are off.
constexpr long kMostTicksAtOnce = 18;
// How long giving the terminal back waits for the answer to the layer's question about
// the keyboard protocol, so that the answer does not land at the shell's prompt.
constexpr int kAnswerWaitMs = 150;

constexpr int kIn = 0;
constexpr int kOut = 1;

// Taking the terminal: the alternate screen, cleared, the cursor hidden, the keypad in
// application mode (Gray + - * then differ from the main keys), pastes between marks (so
// pasted text is not taken for keys), and two questions: does the terminal speak the kitty
// keyboard protocol (it answers CSI ? flags u), and its device attributes (every terminal
// answers; this tells that the first answer is not coming). Then, unless the mouse is left
// to the terminal, mouse reports of buttons and motion in the SGR form. Giving back always
// ends the reports: that costs nothing when none were on.
constexpr char kTakeSequence[] =
    "\x1b[?1049h\x1b[0m\x1b[2J\x1b[?25l\x1b=\x1b[?2004h"
    "\x1b[?u\x1b[c";
constexpr char kMouseReports[] = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr char kGiveSequence[] =
    "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b>\x1b[0m\x1b[?25h\x1b[?1049l";
// Kitty protocol: disambiguate escapes (1), report releases (2), alternate keys (4), every
// key as an escape code (8), so a Shift key on its own is reported.
constexpr char kKittyPush[] = "\x1b[>15u";
constexpr char kKittyPop[] = "\x1b[<u";
constexpr char kTooSmallNotice[] = "The screen needs at least 80 x 25: enlarge the terminal.";
constexpr int kWidestScreen = 255;

// What the signal handlers may touch: flags, and what giving the terminal back needs.
struct SignalShared {
  std::atomic<bool> owned{false};
  std::atomic<bool> kitty_pushed{false};
  termios saved{};
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t suspend = 0;
  volatile sig_atomic_t resumed = 0;
};

SignalShared g_signals;

// The host console's state.
struct HostConsole {
  bool terminal = false;   // standard input and output are the same kind of terminal
  double start = 0;
  long ticks_run = 0;
  bool too_small = false;  // the notice is up instead of the screen
  bool input_lost = false; // the terminal hung up: only ticks wake the program
  bool kitty_query_open = false;
  bool linux_console = false;
  uint8_t linux_shift = 0;
  bool restorer_added = false;
  bool handlers_installed = false;
  bool may_suspend = true;
  struct sigaction old_winch{}, old_tstp{}, old_cont{};
  TerminalSettings settings;
  HostDisplay display;
  RenderOptions render_options;
  TerminalRenderer renderer;
  TerminalDecoder decoder;
  TypeAhead input;  // decoded, waiting for room in the BIOS buffer or for the handler
  // The program's tick handler has not looked at the mouse since it last changed.
  bool mouse_fresh = false;
  // The handler left the keys in the BIOS buffer the last time: it reads them some other
  // way, so the layer waits for a tick or new input before it raises 1Ch again.
  bool keys_stalled = false;
};

HostConsole& Host() {
  static HostConsole host;
  return host;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The same clock as last set by the system's timer interrupt: behind Now() by less than
// one of its periods (a few milliseconds against the 55 of a tick), and read at a fraction
// of the cost, for the question a busy program asks between two of its steps.
double CoarseNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(kOut, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

void WriteAll(const std::string& text) { WriteAll(text.data(), text.size()); }

// Async-signal-safe: what a crash or a signal that ends the program runs.
void GiveBackFromSignal() {
  if (!g_signals.owned.exchange(false)) return;
  if (g_signals.kitty_pushed.exchange(false)) WriteAll(kKittyPop, sizeof kKittyPop - 1);
  WriteAll(kGiveSequence, sizeof kGiveSequence - 1);
  tcsetattr(kIn, TCSANOW, &g_signals.saved);
}

void OnResize(int) { g_signals.resized = 1; }
void OnSuspend(int) { g_signals.suspend = 1; }
void OnResume(int) { g_signals.resumed = 1; }

bool TerminalSize(int* columns, int* rows) {
  winsize size{};
  if (ioctl(kOut, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

// The screen a terminal of that size gets: a text mode of its own width (as the wide text
// modes of later video adapters were), up to the widest the BIOS column count serves, or
// the classic 80 columns at its left (KEZ_WIDTH=80); and at most as many rows as one page
// of video memory holds at that width.
void PresentedSize(int columns, int rows, int* shown_columns, int* shown_rows) {
  *shown_columns = std::min(columns, Host().settings.classic_width ? 80 : kWidestScreen);
  *shown_rows = std::min(rows, MaxScreenRows(*shown_columns));
}

void WriteTakeSequence() {
  WriteAll(kTakeSequence, sizeof kTakeSequence - 1);
  if (Host().settings.mouse) WriteAll(kMouseReports, sizeof kMouseReports - 1);
}

void InstallHandlers() {
  HostConsole& h = Host();
  if (h.handlers_installed) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // The handlers only set flags: blocking calls (tcsetattr while the terminal is given
  // back) go on instead of failing with EINTR; poll() still wakes.
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, &h.old_winch);
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, &h.old_tstp);
  // Started by something without job control (SIGTSTP ignored): a stop could not be undone
  // by the user, so Ctrl-Z stays ignored.
  h.may_suspend = h.old_tstp.sa_handler != SIG_IGN;
  if (!h.may_suspend) sigaction(SIGTSTP, &h.old_tstp, nullptr);
  action.sa_handler = OnResume;
  sigaction(SIGCONT, &action, &h.old_cont);
  h.handlers_installed = true;
}

void RemoveHandlers() {
  HostConsole& h = Host();
  if (!h.handlers_installed) return;
  sigaction(SIGWINCH, &h.old_winch, nullptr);
  sigaction(SIGTSTP, &h.old_tstp, nullptr);
  sigaction(SIGCONT, &h.old_cont, nullptr);
  h.handlers_installed = false;
}

// Raw input, except that Ctrl-Z still suspends; Ctrl-C and Ctrl-\ arrive as bytes (Ctrl-C
// is Ctrl-Break). Reads never wait: the layer polls first.
void SetRawModes() {
  termios raw = g_signals.saved;
  raw.c_iflag &= tcflag_t(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK));
  raw.c_lflag &= tcflag_t(~(ECHO | ECHONL | ICANON | IEXTEN));
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(kIn, TCSANOW, &raw);
}

void CheckLinuxConsole() {
  HostConsole& h = Host();
  h.linux_console = false;
#ifdef TIOCL_GETSHIFTSTATE
  char argument = TIOCL_GETSHIFTSTATE;
  h.linux_console = ioctl(kIn, TIOCLINUX, &argument) == 0;
  h.linux_shift = 0;
#endif
}

// The terminal's size has changed or may have: the data area follows, and the screen is
// shown anew, or the notice while the terminal is too small.
void FollowSize(bool note_always) {
  HostConsole& h = Host();
  int columns = 0, rows = 0;
  if (!TerminalSize(&columns, &rows)) return;
  int shown_columns = 0, shown_rows = 0;
  PresentedSize(columns, rows, &shown_columns, &shown_rows);
  bool changed = shown_columns != ScreenColumns() || shown_rows != ScreenRows();
  if (changed) {
    SetScreenSize(shown_columns, shown_rows);
    MouseScreenChanged();
  }
  bool too_small = shown_columns < 80 || shown_rows < 25;
  h.renderer.Invalidate();
  if (too_small) {
    std::string notice = "\x1b[0m\x1b[2J\x1b[H";
    notice.append(kTooSmallNotice, std::min(sizeof kTooSmallNotice - 1, size_t(columns)));
    WriteAll(notice);
  } else if (changed || h.too_small || note_always) {
    NoteScreenChange();
  }
  h.too_small = too_small;
}

void TakeTerminal() {
  HostConsole& h = Host();
  if (!h.terminal || g_signals.owned.load()) return;
  if (tcgetattr(kIn, &g_signals.saved) != 0) return;
  if (!h.restorer_added) {
    AddSignalRestorer(GiveBackFromSignal);
    std::atexit(GiveBackFromSignal);
    h.restorer_added = true;
  }
  InstallHandlers();
  g_signals.owned.store(true);
  SetRawModes();
  WriteTakeSequence();
  h.kitty_query_open = true;
  h.decoder.Reset();
  h.input.Clear();
  // A Shift key held while the terminal was elsewhere may have been let go since.
  if (bios::ShiftFlags() & 0x0F) {
    TerminalInput released;
    released.kind = TerminalInput::Kind::kShift;
    h.input.Push(released);
  }
  CheckLinuxConsole();
  h.renderer.Invalidate();
  FollowSize(false);
}

void ReadInput();

// Reads the answers still owed to the layer's questions, so that they reach the layer
// and not the next program to read the terminal.
void AwaitAnswers() {
  HostConsole& h = Host();
  double until = Now() + kAnswerWaitMs / 1000.0;
  while (h.kitty_query_open) {
    int left = int((until - Now()) * 1000);
    if (left <= 0) break;
    pollfd fd{kIn, POLLIN, 0};
    if (poll(&fd, 1, left) <= 0) break;
    ReadInput();
  }
}

void GiveTerminalBack() {
  HostConsole& h = Host();
  if (!g_signals.owned.load()) return;
  AwaitAnswers();
  if (g_signals.kitty_pushed.exchange(false)) WriteAll(kKittyPop, sizeof kKittyPop - 1);
  WriteAll(kGiveSequence, sizeof kGiveSequence - 1);
  tcsetattr(kIn, TCSADRAIN, &g_signals.saved);
  g_signals.owned.store(false);
  RemoveHandlers();
  h.input.Clear();
  h.too_small = false;
}

// Ctrl-Z: the terminal goes back to the shell, the process stops; when it is continued it
// takes the terminal again and the program draws its screen anew.
void Suspend() {
  g_signals.suspend = 0;
  if (!Host().may_suspend) return;
  GiveTerminalBack();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  g_signals.resumed = 0;
  TakeTerminal();
  NoteScreenChange();
}


// Continued after a stop the layer did not see coming (SIGSTOP): the shell may have set
// its own modes meanwhile.
void Resume() {
  g_signals.resumed = 0;
  if (!g_signals.owned.load()) return;
  SetRawModes();
  WriteTakeSequence();
  Host().kitty_query_open = true;
  Host().renderer.Invalidate();
  FollowSize(true);
}

void HandleSignals() {
  if (g_signals.suspend) Suspend();
  if (g_signals.resumed) Resume();
  if (g_signals.resized) {
    g_signals.resized = 0;
    if (g_signals.owned.load()) FollowSize(false);
  }
}

void Decoded() {
  HostConsole& h = Host();
  while (!h.decoder.Empty()) {
    TerminalInput input = h.decoder.Take();
    switch (input.kind) {
      case TerminalInput::Kind::kKeyboardProtocol:
        // The terminal speaks the protocol; its answer says the flags in force on this
        // screen (none on a fresh alternate screen, or after someone reset the terminal).
        if (input.key == 0) {
          WriteAll(kKittyPush, sizeof kKittyPush - 1);
          g_signals.kitty_pushed.store(true);
        }
        break;
      case TerminalInput::Kind::kDeviceAttributes: h.kitty_query_open = false; break;
      case TerminalInput::Kind::kSuspend: g_signals.suspend = 1; break;
      default:
        // Input while the notice is up is not for the screen nobody can see.
        if (h.too_small) break;
        h.input.Push(input);
        break;
    }
  }
}

void ReadInput() {
  HostConsole& h = Host();
  char buffer[4096];
  for (;;) {
    ssize_t n = read(kIn, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    h.decoder.Feed(std::string_view(buffer, size_t(n)), Now());
    Decoded();  // a read at a time, so that a flood of input is dropped as it comes
    if (size_t(n) < sizeof buffer) break;
  }
  h.decoder.Expire(Now());
  Decoded();
}

void PollLinuxShift() {
  HostConsole& h = Host();
#ifdef TIOCL_GETSHIFTSTATE
  if (!h.linux_console) return;
  char state = TIOCL_GETSHIFTSTATE;
  if (ioctl(kIn, TIOCLINUX, &state) != 0) return;
  // The console's shift state: bit 0 Shift, 2 Ctrl, 3 Alt, 4 left Shift, 5 right Shift.
  uint8_t shift = 0;
  if (state & 0x10) shift |= bios::kLeftShift;
  if (state & 0x20) shift |= bios::kRightShift;
  if ((state & 0x01) && !(shift & (bios::kLeftShift | bios::kRightShift)))
    shift |= bios::kLeftShift;
  if (state & 0x04) shift |= bios::kCtrl;
  if (state & 0x08) shift |= bios::kAlt;
  if (shift == h.linux_shift) return;
  h.linux_shift = shift;
  TerminalInput input;
  input.kind = TerminalInput::Kind::kShift;
  input.shift = shift;
  h.input.Push(input);
#else
  (void)h;
#endif
}

// What the keyboard and the mouse did reaches the BIOS and the driver: keys as long as the
// BIOS buffer has room, and mouse changes up to the first change of a button that the tick
// handler has not seen, so that it sees every press and every release.
void DeliverInput() {
  HostConsole& h = Host();
  while (!h.input.Empty()) {
    const TerminalInput& input = h.input.Front();
    if (input.kind == TerminalInput::Kind::kKey) {
      if (!KeyboardBufferHasRoom()) return;
      KeyboardInput(input.key);
      h.keys_stalled = false;
    } else if (input.kind == TerminalInput::Kind::kShift) {
      ShiftInput(uint8_t((bios::ShiftFlags() & 0xF0) | (input.shift & 0x0F)));
    } else if (input.kind == TerminalInput::Kind::kCtrlBreak) {
      CtrlBreakInput();
    } else if (input.kind == TerminalInput::Kind::kMouse) {
      mouse::Status before = mouse::GetState();
      if (h.mouse_fresh && before.buttons != input.buttons) return;
      MouseInput(input.column * 8, input.row * 8, input.buttons);
      h.mouse_fresh = true;
    }
    h.input.Pop();
  }
}

// Whether the program's tick handler has input it has not taken: a mouse change it has not
// looked at, or keys in the BIOS buffer that it takes.
bool HandlerHasInput() {
  HostConsole& h = Host();
  if (!g_signals.owned.load() || h.too_small) return false;
  return h.mouse_fresh || (KeyboardBufferKeys() > 0 && !h.keys_stalled);
}

void Tick() {
  HostConsole& h = Host();
  h.mouse_fresh = false;
  h.keys_stalled = false;
  RunTick();
}

// Input is handed to the program the moment it is there, as fast as the program takes it:
// the layer raises 1Ch for it between ticks too, without counting a tick, so that what
// the program times by the tick count keeps its pace.
void InputPass() {
  HostConsole& h = Host();
  int keys = KeyboardBufferKeys();
  bool mouse = h.mouse_fresh;
  h.mouse_fresh = false;
  RaiseTimerForInput();
  h.keys_stalled = !mouse && keys > 0 && KeyboardBufferKeys() >= keys;
}

void Show() {
  HostConsole& h = Host();
  if (!g_signals.owned.load() || h.too_small) return;
  int row = 0, column = 0;
  ActiveCursor(&row, &column);
  std::string out;
  h.renderer.Frame(ActivePageCells(), ScreenColumns(), ScreenRows(), row, column, &out);
  WriteAll(out);
}

void Sleep(bool input_too) {
  HostConsole& h = Host();
  double next_tick = h.start + double(h.ticks_run + 1) / kTicksPerSecond;
  double wake = next_tick;
  double deadline = h.decoder.Deadline();
  if (deadline >= 0) wake = std::min(wake, deadline);
  int ms = std::max(0, int((wake - Now()) * 1000.0 + 0.999));
  pollfd fd{kIn, POLLIN, 0};
  bool watch = input_too && !h.input_lost;
  if (poll(&fd, watch ? 1 : 0, ms) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    h.input_lost = true;  // a terminal that hung up would wake every poll at once
  }
}

// The BIOS counts ticks from midnight; programs may take the count for the time of day.
void SetTicksSinceMidnight() {
  time_t now = time(nullptr);
  tm local{};
  if (!localtime_r(&now, &local)) return;
  long seconds = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  uint32_t ticks = uint32_t(double(seconds) * kTicksPerSecond);
  realmem::PokeWord(bios::kDataSegment, bios::kTickCount, uint16_t(ticks));
  realmem::PokeWord(bios::kDataSegment, uint16_t(bios::kTickCount + 2), uint16_t(ticks >> 16));
}

}  // namespace

void StartHostConsole(const Settings& settings) {
  HostConsole& h = Host();
  GiveTerminalBack();
  h.start = Now();
  h.ticks_run = 0;
  h.too_small = false;
  h.input.Clear();
  h.mouse_fresh = h.keys_stalled = false;
  const char* term = std::getenv("TERM");
  h.decoder = TerminalDecoder(settings.machine.codepage, TerminalDecoder::FromName(term));
  h.decoder.SetHolder(paths::HoldCharacter);
  h.settings = HostTerminalSettings();
  // 24-bit colours only when the terminal says it has them or the user asks: the 16
  // colours cost fewer bytes per cell, and a cursor step must stay cheap on a slow line.
  h.render_options.true_colour = h.settings.true_colour;
  h.render_options.colour_wanted = h.settings.colour_wanted;
  h.render_options.colour_shown = h.settings.colour_shown;
  h.render_options.codepage = settings.machine.codepage;
  h.renderer = TerminalRenderer(h.render_options);
  int columns = 0, rows = 0;
  h.input_lost = false;
  // A terminal that says it cannot move its cursor (TERM=dumb) cannot show a screen.
  bool dumb = term && std::strcmp(term, "dumb") == 0;
  bool sized = TerminalSize(&columns, &rows);
  h.terminal = isatty(kIn) && isatty(kOut) && !dumb && sized;
  h.display = HostDisplay();
  h.display.colour = h.settings.colour_wanted;
  h.display.columns = columns;
  h.display.rows = rows;
  if (!isatty(kIn) || !isatty(kOut) || !sized) {
    h.display.kind = DisplayKind::kNoTerminal;
  } else if (dumb) {
    h.display.kind = DisplayKind::kCannotMoveCursor;
  } else if (columns < 80 || rows < 25) {
    h.display.kind = DisplayKind::kTooSmall;
  }
  if (h.terminal && columns >= 80 && rows >= 25) {
    int shown_columns = 0, shown_rows = 0;
    PresentedSize(columns, rows, &shown_columns, &shown_rows);
    StartVideo(3, shown_columns, shown_rows, 0x3D4);
  } else {
    // Mode 1, 40 x 25: a program that needs an 80-column text mode refuses it.
    StartVideo(1, 40, 25, 0x3D4);
  }
  StartKeyboard();
  StartMouse(h.terminal && h.settings.mouse);
  SetTicksSinceMidnight();
}

HostDisplay HostConsoleDisplay() { return Host().display; }

void HostConsoleService(bool wait) {
  HostConsole& h = Host();
  bool signalled = g_signals.suspend || g_signals.resumed || g_signals.resized;
  // A busy program may call this very often (the viewer once a member while it reads an
  // archive): between ticks there is nothing to do unless its handler has input to take. A
  // busy program's new input is read at the ticks; a waiting program's the moment it comes.
  if (!wait && !signalled && long((CoarseNow() - h.start) * kTicksPerSecond) <= h.ticks_run &&
      !HandlerHasInput())
    return;
  // The coarse clock is never ahead of Now(): past the check above, a call that does not
  // wait has a tick due or input for the handler.
  long due = long((Now() - h.start) * kTicksPerSecond);
  bool tick_due = due > h.ticks_run;
  HandleSignals();
  if (g_signals.owned.load() && (wait || tick_due)) ReadInput();
  DeliverInput();
  if (wait && !tick_due && !HandlerHasInput()) {
    Show();  // what the program drew before it waits
    Sleep(g_signals.owned.load());
    HandleSignals();
    if (g_signals.owned.load()) ReadInput();
    DeliverInput();
    due = long((Now() - h.start) * kTicksPerSecond);
  }
  if (due - h.ticks_run > kMostTicksAtOnce) h.ticks_run = due - kMostTicksAtOnce;
  bool ticked = false;
  while (h.ticks_run < due) {
    ++h.ticks_run;
    if (h.too_small && g_signals.owned.load()) continue;
    if (g_signals.owned.load()) PollLinuxShift();
    DeliverInput();
    Tick();
    ticked = true;
  }
  if (!ticked && HandlerHasInput()) InputPass();
  Show();
}

void HostTimerVectorChanged(bool program_handler) {
  if (program_handler) {
    TakeTerminal();
  } else {
    GiveTerminalBack();
  }
}

}  // namespace platform::internal
