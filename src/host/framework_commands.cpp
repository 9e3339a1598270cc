/*
 * Carries out the page's window, picker, version, updater and restart commands, each reached
 * through run by its full key. Every path ends in the given settle. Window operations, argument
 * errors and the version settle at once; the pickers settle later from a dialog signal, and the
 * update commands settle through the updater. Commands with a progress or close channel read the
 * channel's "__channel" id from the arguments and route its messages through the caller's emitter.
 * The helpers at the top read optional members without throwing on missing or mistyped input.
 */
#include "framework_commands.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>

#include <limits>

#include "main_window.hpp"
#include "updater.hpp"

namespace lirn_gui_lib::host {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view k_window_label = "main";
constexpr std::string_view k_channel_key = "__channel";
constexpr int k_default_check_timeout_ms = 15000;

std::string json_text(const QString& text) {
  // Encodes text as a JSON string literal, with invalid UTF-8 replaced rather than thrown on, e.g.
  // /tmp/a.zip becomes "/tmp/a.zip" with its quotes.
  return ordered_json(text.toStdString()).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Reads an optional member of the expected kind; a member of another kind counts as absent.
const ordered_json* member(const ordered_json& object, const char* key) {
  // Any non-object value (array, number, null) yields nullptr, so callers may pass whatever the
  // page sent.
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString text_member(const ordered_json& object, const char* key) {
  const ordered_json* v = member(object, key);
  // An absent or non-string member gives a null QString, which the dialogs take as no title or no
  // start path.
  return v != nullptr && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// "Zip (*.zip)" lines from [{"name": "Zip", "extensions": ["zip"]}].
QStringList name_filters(const ordered_json& options) {
  QStringList filters;
  const ordered_json* list = member(options, "filters");
  if (list == nullptr || !list->is_array()) {
    return filters;
  }
  for (const auto& f : *list) {
    const ordered_json* exts = member(f, "extensions");
    if (exts == nullptr || !exts->is_array()) {
      continue;
    }
    QStringList patterns;
    for (const auto& e : *exts) {
      if (e.is_string()) {
        patterns << QStringLiteral("*.") + QString::fromStdString(e.get<std::string>());
      }
    }
    // {"name":"Zip","extensions":["zip","7z"]} gives "Zip (*.zip *.7z)". Without a name it gives "
    // (*.zip)", and with no string extensions it gives "Zip ()".
    filters << QStringLiteral("%1 (%2)").arg(text_member(f, "name"), patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

}  // namespace

FrameworkCommands::FrameworkCommands(MainWindow& window, Updater& updater, std::string app_version,
                                     QString program_path, QObject* parent)
    : QObject(parent), m_window(window), m_updater(updater),
      m_app_version(std::move(app_version)), m_program_path(std::move(program_path)) {}

void FrameworkCommands::run(std::string_view key, const ordered_json& args, Settle settle,
                            const ChannelEmitter& emit_channel) {
  // The label is optional, but when present it must be exactly "main". Otherwise op never runs and
  // the call fails with "window not found"; on success the call settles with null.
  const auto window_op = [&](auto&& op) {
    const ordered_json* label = member(args, "label");
    if (label != nullptr && (!label->is_string() || label->get<std::string>() != k_window_label)) {
      settle(false, "window not found");
      return;
    }
    op();
    settle(true, "null");
  };

  if (key == "plugin:window|start_dragging") {
    window_op([this] { m_window.start_dragging(); });
  } else if (key == "plugin:window|close") {
    // Closing from inside the call would tear the page down before the reply leaves.
    window_op([this] { QTimer::singleShot(0, &m_window, [this] { m_window.close(); }); });
  } else if (key == "plugin:window|guard_close") {
    guard_close(args, std::move(settle), emit_channel);
  } else if (key == "plugin:window|minimize") {
    window_op([this] { m_window.minimise(); });
  } else if (key == "plugin:window|toggle_maximize") {
    window_op([this] { m_window.toggle_maximise(); });
  } else if (key == "plugin:dialog|open") {
    // Missing options become an empty object. Non-object options pass through, but member then
    // finds nothing in them, so every option takes its default.
    open_picker(member(args, "options") ? *member(args, "options") : ordered_json::object(),
                std::move(settle));
  } else if (key == "plugin:dialog|save") {
    save_picker(member(args, "options") ? *member(args, "options") : ordered_json::object(),
                std::move(settle));
  } else if (key == "plugin:app|version") {
    // The version goes out as a JSON string, e.g. 1.2.0 as "1.2.0" in quotes.
    settle(true, ordered_json(m_app_version).dump());
  } else if (key == "plugin:updater|check") {
    const ordered_json* timeout = member(args, "timeout");
    // Only a non-negative integer up to 600000 ms is used. A negative, fractional, string or
    // larger value such as 700000 falls back to 15000.
    const int ms = timeout != nullptr && timeout->is_number_unsigned() &&
                           timeout->get<std::uint64_t>() <= 600000
                       ? static_cast<int>(timeout->get<std::uint64_t>())
                       : k_default_check_timeout_ms;
    m_updater.check(ms, std::move(settle));
  } else if (key == "plugin:updater|download_and_install") {
    const ordered_json* rid = member(args, "rid");
    const ordered_json* channel = member(args, "onEvent");
    const ordered_json* channel_id =
        channel != nullptr ? member(*channel, std::string(k_channel_key).c_str()) : nullptr;
    // The channel id must lie in 1..INT_MAX because the bridge narrows it to int for its signal.
    if (rid == nullptr || !rid->is_number_integer() || channel_id == nullptr ||
        !channel_id->is_number_integer() || channel_id->get<qint64>() <= 0 ||
        channel_id->get<qint64>() > std::numeric_limits<int>::max()) {
      settle(false, "download_and_install needs an integer \"rid\" and a progress channel \"onEvent\"");
      return;
    }
    const qint64 id = channel_id->get<qint64>();
    // The emitter and id are copied into the callback, so the updater can report progress after
    // this call returns.
    m_updater.download_and_install(
        rid->get<qint64>(), [emit_channel, id](std::string message) { emit_channel(id, std::move(message)); },
        std::move(settle));
  } else if (key == "plugin:process|restart") {
    restart(std::move(settle));
  } else {
    settle(false, std::string(key) + " is not available in this program");
  }
}

// Unlike window_op, this settles itself and may fail on the guarded flag or the channel as well as
// on the label.
void FrameworkCommands::guard_close(const ordered_json& args, Settle settle,
                                    const ChannelEmitter& emit_channel) {
  const ordered_json* label = member(args, "label");
  if (label != nullptr && (!label->is_string() || label->get<std::string>() != k_window_label)) {
    settle(false, "window not found");
    return;
  }
  const ordered_json* guarded = member(args, "guarded");
  if (guarded == nullptr || !guarded->is_boolean()) {
    settle(false, "guard_close needs a boolean \"guarded\"");
    return;
  }
  if (!guarded->get<bool>()) {
    // Passing an empty function clears any guard, so the call still settles with null.
    m_window.set_close_guard({});
    settle(true, "null");
    return;
  }
  const ordered_json* channel = member(args, "onClose");
  const ordered_json* channel_id =
      channel != nullptr ? member(*channel, std::string(k_channel_key).c_str()) : nullptr;
  if (channel_id == nullptr || !channel_id->is_number_integer() || channel_id->get<qint64>() <= 0 ||
      channel_id->get<qint64>() > std::numeric_limits<int>::max()) {
    settle(false, "guard_close needs a channel \"onClose\"");
    return;
  }
  const qint64 id = channel_id->get<qint64>();
  // The copied emitter sends "{}" on the onClose channel each time the guard fires.
  m_window.set_close_guard([emit_channel, id] { emit_channel(id, "{}"); });
  settle(true, "null");
}

void FrameworkCommands::open_picker(const ordered_json& options, Settle settle) {
  const ordered_json* directory = member(options, "directory");
  // Only a boolean true selects folder mode; "true" as a string or 1 leaves the file mode.
  const bool pick_folder = directory != nullptr && directory->is_boolean() && directory->get<bool>();
  auto* dialog = new QFileDialog(&m_window, text_member(options, "title"),
                                 text_member(options, "defaultPath"));
  // The dialog frees itself once closed, and both connections use it as context, so they go with
  // it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(pick_folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
  if (pick_folder) {
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog->setNameFilters(name_filters(options));
  }
  // Exactly one of the two signals ends the dialog, so the call settles once.
  connect(dialog, &QFileDialog::fileSelected, dialog,
          [settle](const QString& path) { settle(true, json_text(path)); });
  // Cancelling is not an error: the page receives null instead of a path.
  connect(dialog, &QFileDialog::rejected, dialog, [settle] { settle(true, "null"); });
  // open() returns at once, so settle is reached only later, from one of the two signals.
  dialog->open();
}

void FrameworkCommands::save_picker(const ordered_json& options, Settle settle) {
  auto* dialog = new QFileDialog(&m_window, text_member(options, "title"),
                                 text_member(options, "defaultPath"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  const QStringList filters = name_filters(options);
  // Filters are set only when at least one was given, so the dialog's own default remains
  // otherwise.
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
  }
  connect(dialog, &QFileDialog::fileSelected, dialog,
          [settle](const QString& path) { settle(true, json_text(path)); });
  connect(dialog, &QFileDialog::rejected, dialog, [settle] { settle(true, "null"); });
  dialog->open();
}

void FrameworkCommands::restart(Settle settle) {
  // The path was taken at start-up: after an update replaced the file, the running process's
  // own image is the old, unlinked one.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  // On failure the call is rejected and the window stays open with its guard in place.
  if (!QProcess::startDetached(m_program_path, arguments)) {
    settle(false, "the program could not be started again: " + m_program_path.toStdString());
    return;
  }
  // The reply is queued before the close, so it leaves while the page still exists.
  settle(true, "null");
  // The program goes on in the new process, which the page there will guard afresh.
  m_window.set_close_guard({});
  QTimer::singleShot(0, &m_window, [this] { m_window.close(); });
}

}  // namespace lirn_gui_lib::host
