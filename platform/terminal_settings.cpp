/*
 * Derives the display, mouse and width settings from environment variables by exact,
 * case-sensitive comparison. The rules reach variables only through the lookup passed in, so they
 * run equally on the process's environment or on supplied values. Nothing is cached.
 */
#include "platform/terminal_settings.h"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  // The size test must come first: the unsigned subtraction would wrap for a shorter text and
  // substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The terminal types that show no colours: the DEC terminals and their emulations, the
// monochrome variants that terminfo names "-mono" or "-m", and the dumb terminal.
bool MonochromeTerm(std::string_view term) {
  if (term == "dumb" || EndsWith(term, "-mono") || EndsWith(term, "-m")) return true;
  // The digit keeps "vt100" in and "vte" out.
  return term.size() >= 3 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
}

}  // namespace

TerminalSettings ReadTerminalSettings(
    const std::function<std::optional<std::string>(const char*)>& variable) {
  TerminalSettings s;
  const std::optional<std::string> term = variable("TERM");
  const std::optional<std::string> no_colour = variable("NO_COLOR");
  s.colour_shown = !(term && MonochromeTerm(*term));
  s.colour_wanted = s.colour_shown && !(no_colour && !no_colour->empty());
  const std::optional<std::string> colours = variable("KEZ_COLORS");
  const std::optional<std::string> colorterm = variable("COLORTERM");
  // An unrecognised value, such as "256", falls through to COLORTERM just as an unset one does.
  if (colours && *colours == "24bit") s.true_colour = true;
  else if (colours && *colours == "16") s.true_colour = false;
  else s.true_colour = colorterm && (*colorterm == "truecolor" || *colorterm == "24bit");
  const std::optional<std::string> mouse = variable("KEZ_MOUSE");
  // Other spellings, such as "Off", leave the mouse on.
  s.mouse = !(mouse && (*mouse == "off" || *mouse == "OFF" || *mouse == "0"));
  const std::optional<std::string> width = variable("KEZ_WIDTH");
  s.classic_width = width && *width == "80";
  return s;
}

TerminalSettings HostTerminalSettings() {
  return ReadTerminalSettings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A std::string must not be built from null; an empty value stays distinct from an unset one.
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace platform
