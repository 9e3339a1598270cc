// The one object the page talks to over QWebChannel (registered as "bridge"): a command in, a
// future reply out, progress-channel messages as a signal. No command logic lives here.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

namespace lirn_gui_lib::lib {
class Dispatcher;
}

class QWebEnginePage;

namespace lirn_gui_lib::host {

class FrameworkCommands;

class Bridge final : public QObject {
  Q_OBJECT

 public:
  Bridge(lib::Dispatcher& dispatcher, FrameworkCommands& framework, QWebEnginePage& page,
         QObject* parent = nullptr);

  // Runs `command` with `argsJson` (a JSON object as text; empty means {}). The future finishes
  // exactly once, on the GUI thread, with {"ok":true,"value":<result>} or
  // {"ok":false,"error":"<text>"}. "plugin:..." names pass the access list for the window
  // "main"; every other name goes to the dispatcher ("Command <name> not found" if unknown).
  Q_INVOKABLE QFuture<QString> invoke(const QString& command, const QString& argsJson);

 signals:
  // One message of the progress channel `channel`, as JSON text; messages of a channel arrive
  // in the order they were sent, and before the reply of the call that sent them.
  void channelMessage(int channel, const QString& messageJson);

 private:
  lib::Dispatcher& m_dispatcher;
  FrameworkCommands& m_framework;
  QWebEnginePage& m_page;
};

// The reply text the page receives. Exposed for tests.
QString make_envelope(bool ok, const std::string& payload);

}  // namespace lirn_gui_lib::host
