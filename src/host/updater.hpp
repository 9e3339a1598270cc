// Signed self-update: reads the manifest over HTTPS, downloads the offered program file, checks
// its signature against the configured public key, and only then replaces the installed program.
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QUrl>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settle.hpp"
#include "update_manifest.hpp"

namespace lirn_gui_lib::host {

class PendingProgramFile;

// How a program installed from the system's package is updated: through the package manager.
struct PackageUpdate {
  std::string prompt;  // the desktop's password prompt (pkexec); empty when there is none
  std::string apt_get = "/usr/bin/apt-get";
  // Tried in order when there is no prompt: a software centre given the package file as its
  // last argument. The first one found on the PATH is started.
  std::vector<std::vector<std::string>> software_centres;
  std::filesystem::path download_folder;  // the user's own, where the verified package is kept
  std::string arch = "amd64";
};

struct UpdaterSettings {
  QUrl endpoint;                       // must be https
  std::string public_key;              // base64 of the two-line public-key file
  std::string current_version;
  std::string platform;                // manifest entry to install, e.g. "linux-x86_64"
  std::filesystem::path install_target;  // the program file that an update replaces
  // Extra certificate authorities to trust. The release build leaves this empty; tests add the
  // certificate of their loopback server.
  QList<QSslCertificate> extra_trusted_certificates;
  // Set for a program installed from the system's package: `platform` then names the package's
  // manifest entry, and the package manager installs it instead of a rename over the program.
  std::optional<PackageUpdate> package;
  qint64 max_manifest_bytes = 1 << 20;
  qint64 max_package_bytes = qint64(1) << 30;
};

// Lives on the GUI thread; every settle and channel message is delivered there, in order.
class Updater final : public QObject {
 public:
  explicit Updater(UpdaterSettings settings, QObject* parent = nullptr);
  // Waits for a running system installer: it writes to this process's pipe, and cut off there
  // it would stop halfway through installing.
  ~Updater() override;

  // Settles with "null" when no newer version is offered, else with
  // {"rid", "currentVersion", "version", "date", "body", "rawJson"}; rejects with a text when the
  // manifest cannot be had or read within `timeout_ms`.
  void check(int timeout_ms, Settle settle);

  // Downloads the update `rid` of an earlier check, sending {"event":"Started",...},
  // {"event":"Progress",...} per chunk and {"event":"Finished"} to `events`, verifies it and
  // installs it. A missing or bad signature deletes the download, installs nothing and rejects.
  // A packaged install keeps the verified package and settles once the package manager has
  // installed it; a refusal rejects with words that name where the package lies.
  void download_and_install(qint64 rid, ChannelSink events, Settle settle);

 private:
  QNetworkRequest make_request(const QUrl& url, int timeout_ms) const;
  // Hands the verified package to the system's installer (or, without a password prompt, to a
  // software centre) and settles with the outcome.
  void install_package(PendingProgramFile file, Settle settle);

  UpdaterSettings m_settings;
  QNetworkAccessManager m_network;
  std::map<qint64, UpdateOffer> m_offers;
  QPointer<QProcess> m_installer;
  qint64 m_next_rid = 1;
};

}  // namespace lirn_gui_lib::host
