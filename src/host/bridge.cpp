#include "bridge.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QWebEnginePage>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "access_list.hpp"
#include "framework_commands.hpp"
#include "lib/dispatcher.hpp"
#include "page_scheme.hpp"
#include "settle.hpp"

namespace lirn_gui_lib::host {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view k_window_label = "main";

// A settle that may be called from any thread and any number of times: the first call wins, and
// the future is finished on the GUI thread, where QWebChannel sends the reply. A long envelope
// goes out first as pieces on the bridge's signal, and the future finishes with their count.
Settle settle_promise(std::shared_ptr<QPromise<QString>> promise, QPointer<Bridge> bridge) {
  auto settled = std::make_shared<std::atomic<bool>>(false);
  return [promise = std::move(promise), settled, bridge](bool ok, std::string payload) {
    if (settled->exchange(true)) {
      return;
    }
    QString envelope = make_envelope(ok, payload);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [promise, bridge, envelope = std::move(envelope)] {
          if (bridge && envelope.size() > k_reply_piece) {
            promise->addResult(bridge->send_in_pieces(envelope));
          } else {
            promise->addResult(envelope);
          }
          promise->finish();
        },
        Qt::QueuedConnection);
  };
}

}  // namespace

QString make_envelope(bool ok, const std::string& payload) {
  if (ok) {
    const std::string value = payload.empty() ? std::string("null") : payload;
    return QString::fromStdString("{\"ok\":true,\"value\":" + value + "}");
  }
  const ordered_json e = {{"ok", false}, {"error", payload}};
  return QString::fromStdString(e.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

QStringList reply_in_pieces(const QString& envelope, qsizetype piece) {
  QStringList pieces;
  qsizetype at = 0;
  do {
    // A piece may end between the two halves of a surrogate pair: each half crosses the
    // channel intact, and the page reads the pieces as one text.
    const qsizetype length = std::min(piece, envelope.size() - at);
    pieces.append(envelope.mid(at, length));
    at += length;
  } while (at < envelope.size());
  return pieces;
}

QString Bridge::send_in_pieces(const QString& envelope) {
  const int reply = ++m_last_reply;
  const QStringList pieces = reply_in_pieces(envelope);
  for (const QString& piece : pieces) {
    emit replyPiece(reply, piece);
  }
  return QStringLiteral("{\"pieces\":%1,\"reply\":%2}").arg(pieces.size()).arg(reply);
}

Bridge::Bridge(lib::Dispatcher& dispatcher, FrameworkCommands& framework, QWebEnginePage& page,
               QObject* parent)
    : QObject(parent), m_dispatcher(dispatcher), m_framework(framework), m_page(page) {}

void Bridge::argsPiece(int call, int index, const QString& piece) {
  if (is_app_origin(m_page.url())) {
    m_arg_pieces.add(call, index, piece);
  }
}

QFuture<QString> Bridge::invokeJoined(const QString& command, int call, int count) {
  std::optional<QString> args = m_arg_pieces.take(call, count);
  if (!args) {
    return QtFuture::makeReadyFuture(
        make_envelope(false, "the arguments of " + command.toStdString() + " did not arrive whole"));
  }
  return invoke(command, *args);
}

QFuture<QString> Bridge::invoke(const QString& command, const QString& argsJson) {
  auto promise = std::make_shared<QPromise<QString>>();
  promise->start();
  QFuture<QString> future = promise->future();
  Settle settle = settle_promise(std::move(promise), QPointer<Bridge>(this));

  // Navigation is locked to the app's origin; should the page ever hold anything else, it gets
  // no access to the program.
  if (!is_app_origin(m_page.url())) {
    settle(false, "calls are accepted only from the application's own page");
    return future;
  }
  const std::string name = command.toStdString();
  const std::string args = argsJson.isEmpty() ? std::string("{}") : argsJson.toStdString();

  if (!is_framework_command(name)) {
    lib::Reply reply(settle);
    if (!m_dispatcher.handle(name, args, reply)) {
      reply.reject("Command " + name + " not found");
    }
    return future;
  }

  switch (check_framework_command(k_window_label, name)) {
    case AccessDecision::Refused:
      settle(false, name + " not allowed on window main");
      return future;
    case AccessDecision::NotImplemented:
      settle(false, name + " is not available in this program");
      return future;
    case AccessDecision::Run:
      break;
  }
  const auto parsed = ordered_json::parse(args, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    settle(false, "the arguments of " + name + " must be a JSON object");
    return future;
  }
  m_framework.run(name, parsed, settle, [this](qint64 channel, std::string message) {
    // Progress arrives on the GUI thread (the updater lives there), so the signal goes out in
    // the order of the messages and before the settle's queued reply.
    emit channelMessage(static_cast<int>(channel), QString::fromStdString(message));
  });
  return future;
}

}  // namespace lirn_gui_lib::host
