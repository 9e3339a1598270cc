/*
 * Carries out an update in two steps: check fetches and parses the manifest, then
 * download_and_install acts on a chosen offer. check keeps each newer offer in m_offers under a
 * fresh rid and hands the page a description of it. download_and_install takes that rid, so a
 * check must come first, and an rid is used up by its first download attempt. The download streams
 * into a pending file, which is then closed and checked against the minisign key. After that it is
 * either renamed over the program or kept and passed to the package installer. A shared Download
 * record carries the state between the reply's signal handlers.
 */
#include "updater.hpp"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include "minisign.hpp"
#include "package_install.hpp"
#include "program_install.hpp"

namespace lirn_gui_lib::host {
namespace {

using nlohmann::ordered_json;

// Applied through setTransferTimeout, which aborts a transfer that receives no data for this long:
// 300000 ms, or five minutes.
constexpr int k_download_timeout_ms = 5 * 60 * 1000;
// The installer's last words are kept for a failure's text; the rest is noise to the user.
constexpr std::size_t k_kept_output_bytes = 8192;

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

bool is_https(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https"); }

// When the transfer itself succeeded but the status was not 200, the status number is the useful
// reason. In every other case Qt's own error text is used.
std::string network_failure(QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() != 200) {
    return "the server answered with HTTP status " + std::to_string(status.toInt());
  }
  return reply->errorString().toStdString();
}

}  // namespace

Updater::Updater(UpdaterSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {}

Updater::~Updater() {
  // waitForFinished(-1) blocks without any time limit. The QPointer is null once the installer
  // process object has been deleted.
  if (m_installer && m_installer->state() != QProcess::NotRunning) {
    m_installer->waitForFinished(-1);
  }
}

QNetworkRequest Updater::make_request(const QUrl& url, int timeout_ms) const {
  QNetworkRequest request(url);
  // Redirects may only stay on https; a downgrade would let anyone on the path answer.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(timeout_ms);
  // The extra authorities are added to a copy of the default configuration, so the system's own
  // authorities stay trusted too. The SSL configuration is left as it is when the list is empty.
  if (!m_settings.extra_trusted_certificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(m_settings.extra_trusted_certificates);
    request.setSslConfiguration(ssl);
  }
  return request;
}

void Updater::check(int timeout_ms, Settle settle) {
  if (!is_https(m_settings.endpoint)) {
    settle(false, "the update address is not https: " +
                      m_settings.endpoint.toString().toStdString());
    return;
  }
  // A timeout of zero or below falls back to 15000 ms.
  QNetworkReply* reply = m_network.get(make_request(m_settings.endpoint, timeout_ms > 0 ? timeout_ms : 15000));
  const qint64 limit = m_settings.max_manifest_bytes;
  // The handler's context is the reply, so it goes away with the reply. An abort ends the reply
  // with an error, and the finished handler below then rejects.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
    if (received > limit) {
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, settle = std::move(settle)] {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // reply->url() is the address after any redirects, so an answer that came from a non-https
    // address is refused even when it reports success.
    if (reply->error() != QNetworkReply::NoError || status.toInt() != 200 ||
        !is_https(reply->url())) {
      // The page already words this as a failed check: the reason alone follows its prefix.
      settle(false, network_failure(reply));
      return;
    }
    const QByteArray body = reply->readAll();
    auto offer = parse_update_manifest(std::string_view(body.constData(), body.size()),
                                       m_settings.platform);
    if (!offer) {
      settle(false, offer.error());
      return;
    }
    // An offer that is not newer is not stored, and the check still settles as a success.
    if (!is_newer(offer->version, m_settings.current_version)) {
      settle(true, "null");
      return;
    }
    // Ids count up from 1 for the life of this Updater, so an id is never reused even after its
    // offer is removed.
    const qint64 rid = m_next_rid++;
    ordered_json description = {
        {"rid", rid},
        {"currentVersion", m_settings.current_version},
        {"version", offer->version},
        {"date", offer->date ? ordered_json(*offer->date) : ordered_json(nullptr)},
        {"body", offer->body},
        {"rawJson", ordered_json::parse(offer->raw_json)},
    };
    // An offer stays here until download_and_install takes it. An offer that is checked but never
    // downloaded stays for the life of this Updater.
    m_offers.emplace(rid, std::move(*offer));
    settle(true, dump(description));
  });
}

namespace {

// The state of one download, shared by the reply's handlers; the pending file removes itself
// unless the install succeeded.
struct Download {
  // Optional so that reset() destroys the pending file, which removes it, at the moment a failure
  // is reported.
  std::optional<PendingProgramFile> file;
  MinisignPublicKey key;
  MinisignSignature signature;
  ChannelSink events;
  Settle settle;
  // Ensures "Started" is sent only once, whichever of metaDataChanged and readyRead fires first.
  bool started = false;
  // Set by the readyRead handler and read by the finished handler, which reports it in place of
  // the abort error it caused.
  std::string write_failure;
};

}  // namespace

void Updater::download_and_install(qint64 rid, ChannelSink events, Settle settle) {
  const auto found = m_offers.find(rid);
  if (found == m_offers.end()) {
    settle(false, "there is no pending update with the id " + std::to_string(rid));
    return;
  }
  // The offer is copied before it is erased. From here every failure, even an early one, leaves
  // the rid unusable, and a new check is needed.
  const UpdateOffer offer = found->second;
  m_offers.erase(found);

  const QUrl url(QString::fromStdString(offer.url));
  if (!is_https(url)) {
    settle(false, "the update package address is not https: " + offer.url);
    return;
  }
  auto key = parse_public_key(m_settings.public_key);
  if (!key) {
    settle(false, "the update cannot be verified: " + key.error());
    return;
  }
  auto signature = parse_signature_base64(offer.signature);
  if (!signature) {
    settle(false, "the update's signature cannot be read: " + signature.error() +
                      "; nothing was installed");
    return;
  }
  // A packaged install keeps its download in the user's own folder: the program's folder
  // belongs to the package manager.
  std::filesystem::path target = m_settings.install_target;
  if (m_settings.package) {
    std::error_code ec;
    // Any existing part of the path is accepted. Only a failure reported through `ec` stops here.
    std::filesystem::create_directories(m_settings.package->download_folder, ec);
    if (ec) {
      settle(false, "cannot make the folder for the update " +
                        m_settings.package->download_folder.string() + ": " + os_error_text(ec));
      return;
    }
    target = m_settings.package->download_folder /
             package_file_name(offer.version, m_settings.package->arch);
  }
  // The pending file is made next to `target`, so the later rename stays within one folder.
  auto file = PendingProgramFile::create_beside(target);
  if (!file) {
    settle(false, file.error());
    return;
  }
  // Each handler holds this shared pointer, so the record lives until the last handler connected
  // to the reply is gone.
  auto state = std::make_shared<Download>(Download{std::move(*file), *key, *signature,
                                                   std::move(events), std::move(settle), false, {}});

  QNetworkReply* reply = m_network.get(make_request(url, k_download_timeout_ms));
  const qint64 limit = m_settings.max_package_bytes;
  const auto announce = [state, reply] {
    if (state->started) {
      return;
    }
    state->started = true;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    state->events(dump({{"event", "Started"},
                        {"data", {{"contentLength", length.isValid()
                                                        ? ordered_json(length.toLongLong())
                                                        : ordered_json(nullptr)}}}}));
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, announce);
  // After a failure, later chunks are still read but then dropped, so nothing more is written.
  connect(reply, &QNetworkReply::readyRead, this, [state, reply, announce, limit] {
    announce();
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty() || !state->write_failure.empty()) {
      return;
    }
    // The limit is checked before the write. With a limit of 1 GiB, a chunk that would carry the
    // file past that size aborts without writing any of it.
    if (static_cast<qint64>(state->file->size()) + chunk.size() > limit) {
      state->write_failure = "the update package is larger than allowed";
      reply->abort();
      return;
    }
    if (auto w = state->file->write(std::string_view(chunk.constData(), chunk.size())); !w) {
      state->write_failure = w.error();
      reply->abort();
      return;
    }
    state->events(dump({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}}));
  });
  // The checks run in this order: write failure, network result, closing the file, then the
  // signature. "Finished" therefore means the bytes were received, and it is sent before
  // verification.
  connect(reply, &QNetworkReply::finished, this,
          [this, state, reply, target] {
            reply->deleteLater();
            // Any failure removes the download before the page hears of it.
            auto fail = [&](const std::string& text) {
              state->file.reset();
              state->settle(false, text);
            };
            if (!state->write_failure.empty()) {
              fail(state->write_failure + "; nothing was installed");
              return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (reply->error() != QNetworkReply::NoError || status.toInt() != 200 ||
                !is_https(reply->url())) {
              fail("the update download failed: " + network_failure(reply) +
                   "; nothing was installed");
              return;
            }
            if (auto f = state->file->finish(); !f) {
              fail(f.error() + "; nothing was installed");
              return;
            }
            state->events(dump({{"event", "Finished"}}));
            if (auto v = verify_file(state->key, state->signature, state->file->path()); !v) {
              fail("the update's signature is not valid: " + v.error() +
                   "; the download was deleted and nothing was installed");
              return;
            }
            if (m_settings.package) {
              // The file is moved to the package's final name before it goes to the installer.
              // That moved path is what install_package passes on and names in its texts.
              if (auto k = state->file->keep_as(target); !k) {
                fail(k.error() + "; nothing was installed");
                return;
              }
              install_package(std::move(*state->file), std::move(state->settle));
              // Clears the moved-from optional, so the record no longer holds a file.
              state->file.reset();
              return;
            }
            if (auto i = state->file->install_over(m_settings.install_target); !i) {
              fail(i.error() + "; nothing was installed");
              return;
            }
            state->settle(true, "null");
          });
}

// From this point the file is released, so it stays on disk whether the installer is reached or
// not. It is removed only after a successful install.
void Updater::install_package(PendingProgramFile file, Settle settle) {
  const PackageUpdate& package = *m_settings.package;
  const std::filesystem::path path = file.path();
  // From here the verified package stays for the user unless the installer took it.
  file.release();
  // A prompt that is unset or not executable leads to the software centres. That path always
  // rejects, and the text says whether a centre was started.
  if (package.prompt.empty() || ::access(package.prompt.c_str(), X_OK) != 0) {
    bool handed_over = false;
    for (const auto& centre : package.software_centres) {
      // The first element of an entry is the program, looked up on PATH. An empty entry is
      // skipped, and the rest of the entry, followed by the package path, forms the arguments.
      const QString program =
          centre.empty() ? QString() : QStandardPaths::findExecutable(QString::fromStdString(centre[0]));
      if (program.isEmpty()) {
        continue;
      }
      QStringList arguments;
      for (std::size_t i = 1; i < centre.size(); ++i) {
        arguments << QString::fromStdString(centre[i]);
      }
      arguments << QString::fromStdString(path.string());
      if (QProcess::startDetached(program, arguments)) {
        handed_over = true;
        break;
      }
    }
    settle(false, no_prompt_text(handed_over, path));
    return;
  }

  const ProcessCommand command = installer_command(package.prompt, package.apt_get, path);
  QStringList arguments;
  for (const auto& a : command.arguments) {
    arguments << QString::fromStdString(a);
  }
  // Made a child of this Updater, and tracked through m_installer, so the destructor can wait for
  // it.
  auto* process = new QProcess(this);
  m_installer = process;
  process->setProcessChannelMode(QProcess::MergedChannels);
  // The installer gets no input, so anything that asks on standard input reads end of file and
  // does not wait.
  process->setStandardInputFile(QProcess::nullDevice());
  auto output = std::make_shared<std::string>();
  const auto keep_output = [process, output] {
    *output += process->readAll().toStdString();
    // Only the last k_kept_output_bytes bytes are kept. Receiving 10000 bytes in total keeps the
    // final 8192 and erases the first 1808.
    if (output->size() > k_kept_output_bytes) {
      output->erase(0, output->size() - k_kept_output_bytes);
    }
  };
  connect(process, &QProcess::readyRead, process, keep_output);
  // A prompt that cannot start never finishes; any other error is followed by finished().
  connect(process, &QProcess::errorOccurred, this, [process, settle, path](QProcess::ProcessError error) {
    // In Qt, a failure to start is not followed by finished(), so this is the only place where
    // settle runs for that case.
    if (error == QProcess::FailedToStart) {
      process->deleteLater();
      settle(false, no_prompt_text(false, path));
    }
  });
  connect(process, &QProcess::finished, this,
          [process, settle, path, output, keep_output](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            keep_output();
            if (status == QProcess::NormalExit && code == 0) {
              std::error_code ignored;  // installed; a download left in the cache harms nothing
              std::filesystem::remove(path, ignored);
              settle(true, "null");
              return;
            }
            // A crash passes -1 in place of an exit code.
            settle(false, installer_failure_text(status == QProcess::NormalExit ? code : -1, *output, path));
          });
  process->start(QString::fromStdString(command.program), arguments);
}

}  // namespace lirn_gui_lib::host
