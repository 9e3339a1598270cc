// The framework commands this host carries out for the page: window operations, the folder and
// save pickers, the application version, the update check, download and install, and restart.
// The bridge has already checked the access list; this class only runs what it is given.
#pragma once

#include <QObject>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "settle.hpp"

namespace lirn_gui_lib::host {

class MainWindow;
class Updater;

// Called with a channel id and a message; the bridge turns it into its channel signal.
using ChannelEmitter = std::function<void(qint64 channel, std::string message_json)>;

class FrameworkCommands final : public QObject {
 public:
  FrameworkCommands(MainWindow& window, Updater& updater, std::string app_version,
                    QString program_path, QObject* parent = nullptr);

  // Runs `key` ("plugin:<plug-in>|<command>") with its arguments object and settles it exactly
  // once, maybe later (pickers, updater). A key without an implementation is rejected.
  void run(std::string_view key, const nlohmann::ordered_json& args, Settle settle,
           const ChannelEmitter& emit_channel);

 private:
  void guard_close(const nlohmann::ordered_json& args, Settle settle, const ChannelEmitter& emit_channel);
  void open_picker(const nlohmann::ordered_json& options, Settle settle);
  void save_picker(const nlohmann::ordered_json& options, Settle settle);
  void restart(Settle settle);

  MainWindow& m_window;
  Updater& m_updater;
  std::string m_app_version;
  QString m_program_path;
};

}  // namespace lirn_gui_lib::host
