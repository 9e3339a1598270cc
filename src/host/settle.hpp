// How the host answers one call: ok = true with compact JSON, or ok = false with the failure's
// text. The same shape as the dispatcher's reply sink, so both kinds of command end the same way.
#pragma once

#include <functional>
#include <string>

namespace lirn_gui_lib::host {

using Settle = std::function<void(bool ok, std::string payload)>;

// Delivers one message of a progress channel (compact JSON), in the order of the calls.
using ChannelSink = std::function<void(std::string message_json)>;

}  // namespace lirn_gui_lib::host
