// The commands of the page as data: name, where the command runs, and its handler. The
// dispatcher knows no command by itself; it only looks names up here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "error.hpp"
#include "lib/args.hpp"
#include "lib/json_text.hpp"

namespace lirn_gui_lib::lib {

// What a handler produces: the result as JSON, or the rejection text.
using CommandResult = Result<Json, Rejection>;

// Where a command runs.
// Caller: on the calling (event-loop) thread, settled before handle() returns. Only the settings
//   commands: they share settings.json with the window's geometry code on that thread.
// Serial: the other commands of the synchronous class (diffs, export, backup, description
//   edits...). One at a time, in order of arrival, on the dispatcher's own serial thread, so a long
//   one never holds the window's thread while the commands still never overlap each other.
// Async: on a worker of the pool, side by side with each other and with the serial thread.
enum class Runs : std::uint8_t { Caller, Serial, Async };

// Reads its arguments (first, before touching anything), does the work, returns the result.
// May be called on any thread; holds no state between calls.
using CommandHandler = CommandResult (*)(ArgReader& args);

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandHandler handler;
};

// The 33 commands of the page, in a fixed order.
std::span<const CommandEntry> command_table();
// Exact, case-sensitive lookup; nullptr for any other name.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Turns an engine failure into the rejection the page receives: its display text.
Rejection rejection_of(const LirnError& error);
// The temporary answer of a command whose engine work is not part of this build yet.
Rejection not_available(std::string_view command);

}  // namespace lirn_gui_lib::lib
