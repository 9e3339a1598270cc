// The one object the page talks to over QWebChannel (registered as "bridge"): a command in, a
// future reply out, progress-channel messages as a signal. No command logic lives here.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include "arg_pieces.hpp"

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

  // Piece `index` of the arguments of call `call` (see ArgPieces); answers nothing.
  Q_INVOKABLE void argsPiece(int call, int index, const QString& piece);

  // As invoke, with the arguments the `count` pieces of `call` sent before join into. Fails
  // with a text when they did not all arrive.
  Q_INVOKABLE QFuture<QString> invokeJoined(const QString& command, int call, int count);

  // Sends a long envelope as replyPiece signals and answers what the call's future finishes
  // with instead: {"pieces":<count>,"reply":<the pieces' reply number>}. On the GUI thread.
  QString send_in_pieces(const QString& envelope);

 signals:
  // One message of the progress channel `channel`, as JSON text; messages of a channel arrive
  // in the order they were sent, and before the reply of the call that sent them.
  void channelMessage(int channel, const QString& messageJson);
  // One piece of the envelope of reply `reply`, in order; the pieces arrive before the call's
  // future finishes with {"pieces":<count>,"reply":<reply>} (see reply_in_pieces).
  void replyPiece(int reply, const QString& piece);

 private:
  lib::Dispatcher& m_dispatcher;
  FrameworkCommands& m_framework;
  QWebEnginePage& m_page;
  int m_last_reply = 0;
  ArgPieces<QString> m_arg_pieces;
};

// The reply text the page receives. Exposed for tests.
QString make_envelope(bool ok, const std::string& payload);

// Envelopes longer than this many UTF-16 units travel in pieces of at most this length. The
// page's engine reads each channel message in one go on its main thread (the web engine checks
// and re-encodes it, then the page decodes it): a reply of megabytes in one message would hold
// the window for a third of a second.
inline constexpr qsizetype k_reply_piece = qsizetype{1} << 20;

// Cuts an envelope into the pieces the page joins back together; one piece when it is short.
QStringList reply_in_pieces(const QString& envelope, qsizetype piece = k_reply_piece);

}  // namespace lirn_gui_lib::host
