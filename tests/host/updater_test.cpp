// The whole update flow against an HTTPS server on the loopback address, with a fresh signing key
// and a self-signed certificate that only this test trusts.
#include "updater.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "support/temp_project.hpp"
#include "test_signing.hpp"

namespace lirn_gui_lib::host {
namespace {

using nlohmann::ordered_json;
using testing::SignMode;
using testing::TestSigningKey;

// About 200000 bytes, large enough that the first test expects at least one Progress event between
// Started and Finished.
const std::string k_new_program = std::string(200000, 'N') + "new program";
const std::string k_old_program = "old program";

// Serves fixed bodies by path; everything else is a 404.
class LoopbackHttps {
 public:
  explicit LoopbackHttps(const std::filesystem::path& dir) {
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                            "' 2>/dev/null";
    // Without openssl, the test is marked failed and the server never starts listening.
    if (std::system(cmd.c_str()) != 0) {
      ADD_FAILURE() << "openssl could not make a test certificate";
      return;
    }
    certificate = QSslCertificate::fromPath(QString::fromStdString((dir / "cert.pem").string())).value(0);
    QFile key_file(QString::fromStdString((dir / "key.pem").string()));
    key_file.open(QIODevice::ReadOnly);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(certificate);
    ssl.setPrivateKey(QSslKey(key_file.readAll(), QSsl::Ec));
    m_server.setSslConfiguration(ssl);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] { serve(); });
    // Port 0 lets the system pick a free port; url() reads the chosen port back.
    m_server.listen(QHostAddress::LocalHost, 0);
  }

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
  }

  std::map<std::string, std::string> routes;
  QSslCertificate certificate;

 private:
  // nextPendingConnection returns null once no connection is waiting, which ends the loop. Each
  // socket gets its own buffer, kept alive by the read handler, because one request may arrive
  // over several reads.
  void serve() {
    while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // The reply waits for the blank line that ends the request head; a request body is never
        // read.
        if (!buffer->contains("\r\n\r\n")) {
          return;
        }
        // The request line has the form "GET /files/nuvek HTTP/1.1", so the second space-separated
        // word is the path looked up in routes.
        const QByteArray path = buffer->split(' ').value(1);
        const auto it = routes.find(path.toStdString());
        const std::string body = it == routes.end() ? "not here" : it->second;
        // An unknown path gets a 404 with the body "not here". Content-Length and "Connection:
        // close" followed by a disconnect mark where the body ends.
        const std::string head = std::string("HTTP/1.1 ") + (it == routes.end() ? "404 Not Found" : "200 OK") +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        socket->write(QByteArray::fromStdString(head + body));
        socket->disconnectFromHost();
      });
      // Each socket deletes itself once disconnected, so the server keeps no list of sockets.
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  QSslServer m_server;
};

// done records whether the settle callback ran; ok and payload are the values it was called with.
struct Outcome {
  bool done = false;
  bool ok = false;
  std::string payload;
};

// Runs the event loop until `settle` has been called (with a generous safety stop).
template <typename Start>
Outcome run_until_settled(Start start) {
  Outcome out;
  QEventLoop loop;
  // start receives the settle callback. A second call counts as a test failure and overwrites the
  // first outcome.
  start([&](bool ok, std::string payload) {
    EXPECT_FALSE(out.done) << "settled twice";
    out = Outcome{true, ok, std::move(payload)};
    loop.quit();
  });
  // After 30000 ms the loop quits anyway, so a flow that never settles fails on the EXPECT below
  // instead of hanging the run.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  // If start settled before returning, its quit came before the loop was running and had no
  // effect. exec is therefore skipped, or it would wait for the whole timer.
  if (!out.done) {
    loop.exec();
  }
  EXPECT_TRUE(out.done);
  return out;
}

class UpdaterFlow : public ::testing::Test {
 protected:
  // server is built from dir.root(), which works because dir is declared first and members are
  // built in declaration order. The old program is given mode 0755 so the install test can check
  // that the mode carries over.
  UpdaterFlow() : server(dir.root()) {
    dir.write("bin/nuvek", k_old_program);
    ::chmod((dir.root() / "bin/nuvek").c_str(), 0755);
  }

  UpdaterSettings settings() {
    // The settings are: the manifest address on the loopback server, the test key's configuration,
    // current version 0.3.7, the platform, the program path, the test certificate as extra
    // trusted, and no package installer. PackagedUpdate fills in the last one.
    return UpdaterSettings{QUrl(QString::fromStdString(server.url("/nuvek-updates/latest.json"))),
                           signer.public_key_config(), "0.3.7", "linux-x86_64",
                           dir.root() / "bin/nuvek", {server.certificate}, std::nullopt};
  }

  void publish(const std::string& version, const std::string& package, const std::string& signature,
               const std::string& package_url = "") {
    // Both platform entries point at the same package and signature, so plain and packaged tests
    // share one manifest. An empty package_url means the server's own /files/nuvek.
    server.routes["/nuvek-updates/latest.json"] =
        ordered_json{{"version", version},
                     {"notes", "Faster saves"},
                     {"pub_date", "2025-05-01T12:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", package_url.empty() ? server.url("/files/nuvek") : package_url},
                         {"signature", signature}}},
                       {"linux-x86_64-deb",
                        {{"url", package_url.empty() ? server.url("/files/nuvek") : package_url},
                         {"signature", signature}}}}}}
            .dump();
    server.routes["/files/nuvek"] = package;
  }

  Outcome check(Updater& updater) {
    // The check is given 15000 as its first argument and settles with an offer as JSON, or "null"
    // when nothing is newer.
    return run_until_settled([&](Settle s) { updater.check(15000, std::move(s)); });
  }

  // Lists the program's folder, to show that no temporary or downloaded file stays beside the
  // program.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.root() / "bin")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  lirn_test::TempProject dir;
  LoopbackHttps server;
  TestSigningKey signer;
};

TEST_F(UpdaterFlow, InstallsASignedUpdateAndReportsProgressInOrder) {
  publish("0.3.8", k_new_program, signer.signature_base64(k_new_program));
  Updater updater(settings());
  const Outcome found = check(updater);
  ASSERT_TRUE(found.ok) << found.payload;
  // The offer's rid is the id that download_and_install later takes.
  const auto offer = ordered_json::parse(found.payload);
  EXPECT_EQ(offer["currentVersion"], "0.3.7");
  EXPECT_EQ(offer["version"], "0.3.8");
  EXPECT_EQ(offer["date"], "2025-05-01T12:00:00Z");
  EXPECT_EQ(offer["body"], "Faster saves");
  // rawJson carries the manifest's own fields as published.
  EXPECT_EQ(offer["rawJson"]["version"], "0.3.8");

  std::vector<ordered_json> events;
  const Outcome installed = run_until_settled([&](Settle s) {
    updater.download_and_install(offer["rid"].get<qint64>(),
                                 [&](std::string m) { events.push_back(ordered_json::parse(m)); },
                                 std::move(s));
  });
  ASSERT_TRUE(installed.ok) << installed.payload;
  // A successful install settles with the JSON text "null".
  EXPECT_EQ(installed.payload, "null");
  EXPECT_EQ(lirn_test::read_file(dir.root() / "bin/nuvek"), k_new_program);
  struct stat st {};
  ASSERT_EQ(::stat((dir.root() / "bin/nuvek").c_str(), &st), 0);
  // The replaced program keeps the 0755 mode set in the fixture.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"nuvek"});

  // The expected order is one Started with the full content length, then Progress events whose
  // chunkLength values add up to that length, then one Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (ordered_json{{"event", "Started"},
                                          {"data", {{"contentLength", k_new_program.size()}}}}));
  EXPECT_EQ(events.back(), (ordered_json{{"event", "Finished"}}));
  std::size_t received = 0;
  // Indexes 1 through size-2 skip the Started and Finished events at the ends.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, k_new_program.size());
}

TEST_F(UpdaterFlow, AcceptsTheLegacySignatureKind) {
  // The legacy signature is made over the raw package bytes rather than their hash.
  publish("0.4.0", k_new_program, signer.signature_base64(k_new_program, SignMode::Legacy));
  Updater updater(settings());
  const auto offer = ordered_json::parse(check(updater).payload);
  const Outcome installed = run_until_settled([&](Settle s) {
    updater.download_and_install(offer["rid"].get<qint64>(), [](std::string) {}, std::move(s));
  });
  EXPECT_TRUE(installed.ok) << installed.payload;
  EXPECT_EQ(lirn_test::read_file(dir.root() / "bin/nuvek"), k_new_program);
}

TEST_F(UpdaterFlow, BadSignaturesDeleteTheDownloadAndInstallNothing) {
  const TestSigningKey stranger;
  const struct {
    const char* name;
    std::string package;
    std::string signature;
    const char* error_part;
  } cases[] = {
      {"tampered package", k_new_program + "!", signer.signature_base64(k_new_program),
       "the update's signature is not valid: the package's signature does not match its content"},
      {"signed by another key", k_new_program, stranger.signature_base64(k_new_program),
       "the update's signature is not valid: the package was signed with a different key"},
      {"garbled signature", k_new_program, "bm90IGEgc2lnbmF0dXJl",
       "the update's signature cannot be read: the signature is not a four-line signature file"},
      {"empty signature", k_new_program, "",
       "the update's signature cannot be read: the signature is not a four-line signature file"},
  };
  // Each case publishes afresh and uses a new updater. A verification failure reads "is not valid"
  // and a parse failure "cannot be read", and both say nothing was installed. The old program
  // stays, and no download is left beside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.3.8", c.package, c.signature);
    Updater updater(settings());
    const auto offer = ordered_json::parse(check(updater).payload);
    const Outcome result = run_until_settled([&](Settle s) {
      updater.download_and_install(offer["rid"].get<qint64>(), [](std::string) {}, std::move(s));
    });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.payload.find(c.error_part), std::string::npos) << result.payload;
    EXPECT_NE(result.payload.find("nothing was installed"), std::string::npos) << result.payload;
    EXPECT_EQ(lirn_test::read_file(dir.root() / "bin/nuvek"), k_old_program);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"nuvek"});
  }
}

TEST_F(UpdaterFlow, NoNewerVersionGivesNull) {
  // 0.3.7 equals the current version, 0.3.6 is older, and 0.3.7-rc.1 is a prerelease of the
  // current version, so it sorts lower. All three settle as success with "null".
  for (const char* version : {"0.3.7", "0.3.6", "0.3.7-rc.1"}) {
    SCOPED_TRACE(version);
    publish(version, k_new_program, signer.signature_base64(k_new_program));
    Updater updater(settings());
    const Outcome result = check(updater);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.payload, "null");
  }
}

TEST_F(UpdaterFlow, CheckFailuresAreClearTexts) {
  {
    // No manifest has been published yet, so the server answers 404. The failure text must not be
    // empty and must not contain the words "update check failed".
    SCOPED_TRACE("manifest missing");
    Updater updater(settings());
    const Outcome result = check(updater);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.payload.empty());
    EXPECT_EQ(result.payload.find("update check failed"), std::string::npos) << result.payload;
  }
  {
    SCOPED_TRACE("plain http endpoint");
    auto s = settings();
    s.endpoint = QUrl("http://127.0.0.1:1/nuvek-updates/latest.json");
    Updater updater(s);
    const Outcome result = check(updater);
    EXPECT_FALSE(result.ok);
    // A plain-http endpoint fails with a text naming the address.
    EXPECT_EQ(result.payload, "the update address is not https: http://127.0.0.1:1/nuvek-updates/latest.json");
  }
  {
    SCOPED_TRACE("package over plain http");
    publish("0.3.8", k_new_program, signer.signature_base64(k_new_program), "http://127.0.0.1:1/nuvek");
    Updater updater(settings());
    const Outcome result = check(updater);
    EXPECT_FALSE(result.ok);
    // A well-formed manifest whose package url uses plain http is refused at check time.
    EXPECT_EQ(result.payload, "the update package address is not https: http://127.0.0.1:1/nuvek");
  }
  {
    SCOPED_TRACE("server certificate not trusted");
    publish("0.3.8", k_new_program, signer.signature_base64(k_new_program));
    auto s = settings();
    // Without the test certificate the server's self-signed certificate is not trusted, so the
    // check fails.
    s.extra_trusted_certificates.clear();
    Updater updater(s);
    const Outcome result = check(updater);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.payload.empty());
    EXPECT_EQ(result.payload.find("update check failed"), std::string::npos) << result.payload;
  }
  {
    SCOPED_TRACE("unknown update id");
    Updater updater(settings());
    const Outcome result = run_until_settled(
        [&](Settle s) { updater.download_and_install(42, [](std::string) {}, std::move(s)); });
    EXPECT_FALSE(result.ok);
    // An id that check never returned settles as a failure naming that id.
    EXPECT_EQ(result.payload, "there is no pending update with the id 42");
  }
}

TEST_F(UpdaterFlow, MissingPackageLeavesTheProgramAlone) {
  // The manifest points at /files/gone, which has no route, so the download gets a 404.
  publish("0.3.8", k_new_program, signer.signature_base64(k_new_program), server.url("/files/gone"));
  Updater updater(settings());
  const auto offer = ordered_json::parse(check(updater).payload);
  const Outcome result = run_until_settled([&](Settle s) {
    updater.download_and_install(offer["rid"].get<qint64>(), [](std::string) {}, std::move(s));
  });
  EXPECT_FALSE(result.ok);
  // rfind with position 0 returns 0 only when the payload starts with the prefix.
  EXPECT_EQ(result.payload.rfind("the update download failed: ", 0), 0u) << result.payload;
  EXPECT_EQ(lirn_test::read_file(dir.root() / "bin/nuvek"), k_old_program);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"nuvek"});
}

// A program installed by the package manager: the verified package goes to the installer through
// a stand-in for the desktop's password prompt, which records what it was asked and answers with
// the exit code it is given.
class PackagedUpdate : public UpdaterFlow {
 protected:
  // The script writes each argument on its own line to asked(), and copies the file named by its
  // fifth argument into received(). It prints a line and an "E:" line, then exits with code. In
  // the success case the fifth argument is the kept package path, after apt-get, install, -y and
  // --no-remove.
  std::filesystem::path prompt_with_exit(int code) {
    const auto script = dir.root() / ("prompt-" + std::to_string(code));
    lirn_test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked().string() +
                                      "'\ncat \"$5\" > '" + received().string() +
                                      "'\necho 'Reading package lists...'\necho 'E: Could not get lock'\nexit " +
                                      std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
  }

  UpdaterSettings packaged(const std::filesystem::path& prompt,
                           std::vector<std::vector<std::string>> centres = {}) {
    auto s = settings();
    s.platform = "linux-x86_64-deb";
    // The package update uses the prompt script, /usr/bin/apt-get as the installer, the given
    // software-centre commands, the downloads folder under the temp root, and the amd64
    // architecture.
    s.package = PackageUpdate{prompt.string(), "/usr/bin/apt-get", std::move(centres), downloads(), "amd64"};
    return s;
  }

  // Runs the usual two steps on one updater: check, then download_and_install with the offer's
  // rid.
  Outcome update(UpdaterSettings s) {
    Updater updater(std::move(s));
    const auto found = check(updater);
    EXPECT_TRUE(found.ok) << found.payload;
    const auto offer = ordered_json::parse(found.payload);
    return run_until_settled([&](Settle settle) {
      updater.download_and_install(offer["rid"].get<qint64>(), [](std::string) {}, std::move(settle));
    });
  }

  std::vector<std::string> downloaded() {
    std::vector<std::string> names;
    if (std::filesystem::exists(downloads())) {
      for (const auto& e : std::filesystem::directory_iterator(downloads())) {
        names.push_back(e.path().filename().string());
      }
    }
    return names;
  }

  std::filesystem::path downloads() { return dir.root() / "cache/nuvek/updates"; }
  // The kept package's path matches package_file_name for version 0.3.8 on amd64.
  std::filesystem::path kept() { return downloads() / "nuvek_0.3.8_amd64.deb"; }
  std::filesystem::path asked() { return dir.root() / "asked"; }
  std::filesystem::path received() { return dir.root() / "received"; }
};

TEST_F(PackagedUpdate, AcceptedPromptInstallsTheVerifiedPackage) {
  publish("0.3.8", k_new_program, signer.signature_base64(k_new_program));
  const Outcome result = update(packaged(prompt_with_exit(0)));
  ASSERT_TRUE(result.ok) << result.payload;
  // Settling with success is what has the page ask for the restart into the new version.
  EXPECT_EQ(result.payload, "null");
  // The prompt was called with the installer, "install", "-y", "--no-remove" and the kept package
  // path, and it read the full verified package from that path.
  EXPECT_EQ(lirn_test::read_file(asked()),
            "/usr/bin/apt-get\ninstall\n-y\n--no-remove\n" + kept().string() + "\n");
  EXPECT_EQ(lirn_test::read_file(received()), k_new_program);
  // After a successful install the downloads folder is empty again.
  EXPECT_EQ(downloaded(), std::vector<std::string>{});
  // The package manager, not the updater, replaces the program.
  EXPECT_EQ(lirn_test::read_file(dir.root() / "bin/nuvek"), k_old_program);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"nuvek"});
}

// Exit code 126 reads as a cancel at the prompt and 127 as not allowed. Any other code, such as
// 100, reads as an installer failure. The last two quote the script's "E: Could not get lock"
// line. In every case the kept package stays, with mode 0644, and its path is named.
TEST_F(PackagedUpdate, RefusalsSayWhyAndKeepTheVerifiedPackage) {
  const struct {
    int code;
    const char* words;
  } cases[] = {
      {126, "the installation was cancelled at the password prompt; nothing was installed"},
      {127, "the system did not allow this user to install the update: E: Could not get lock; nothing was installed"},
      {100, "the system's installer failed (exit code 100): E: Could not get lock; the installed version was kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    publish("0.3.8", k_new_program, signer.signature_base64(k_new_program));
    const Outcome result = update(packaged(prompt_with_exit(c.code)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.payload, std::string(c.words) + ", and the verified package lies at " + kept().string());
    EXPECT_EQ(lirn_test::read_file(received()), k_new_program);
    EXPECT_EQ(lirn_test::read_file(kept()), k_new_program);
    struct stat st {};
    ASSERT_EQ(::stat(kept().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(downloaded(), std::vector<std::string>{"nuvek_0.3.8_amd64.deb"});
    EXPECT_EQ(lirn_test::read_file(dir.root() / "bin/nuvek"), k_old_program);
  }
}

TEST_F(PackagedUpdate, WithoutAPromptThePackageGoesToTheSoftwareCentreOrStays) {
  publish("0.3.8", k_new_program, signer.signature_base64(k_new_program));
  const auto missing = dir.root() / "no-such-prompt";
  {
    SCOPED_TRACE("no prompt and no software centre");
    // The prompt path does not exist, and the one software-centre command cannot be found. The
    // package is then only kept, for installing by hand.
    const Outcome result = update(packaged(missing, {{"no-such-software-centre-here"}}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.payload,
              "this desktop has no password prompt (pkexec) and no software centre to install the "
              "update; nothing was installed, and the verified package lies at " +
                  kept().string() + " for installing it by hand");
    EXPECT_EQ(lirn_test::read_file(kept()), k_new_program);
  }
  {
    SCOPED_TRACE("a software centre");
    const auto centre = dir.root() / "centre";
    // The centre writes its arguments to a temporary name and renames it. The test's wait loop
    // therefore never reads a half-written file.
    lirn_test::write_file(centre, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked().string() + ".tmp' && mv '" +
                                      asked().string() + ".tmp' '" + asked().string() + "'\n");
    ::chmod(centre.c_str(), 0755);
    // The software-centre command that cannot be found is passed over. The next one runs with
    // "--local" and the kept package path as its last argument.
    const Outcome result = update(packaged(missing, {{"no-such-software-centre-here"}, {centre.string(), "--local"}}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.payload,
              "this desktop has no password prompt for installing, so the update was handed to the "
              "software centre: finish it there, then start NUVEK again; the verified package lies at " +
                  kept().string());
    // The update settles before the centre is known to have written its arguments, so the test
    // polls up to 100 times at 50 ms each.
    for (int i = 0; i < 100 && !std::filesystem::exists(asked()); ++i) {
      QThread::msleep(50);
    }
    EXPECT_EQ(lirn_test::read_file(asked()), "--local\n" + kept().string() + "\n");
  }
  // received() stays absent because no password prompt ever ran.
  EXPECT_FALSE(std::filesystem::exists(received()));
}

TEST_F(PackagedUpdate, ClosingTheProgramWaitsForTheInstallerToFinish) {
  publish("0.3.8", k_new_program, signer.signature_base64(k_new_program));
  const auto slow = dir.root() / "slow-prompt";
  // The prompt sleeps one second before writing "done". It is still running when the Finished
  // event arrives.
  lirn_test::write_file(slow, "#!/bin/sh\nsleep 1\necho done > '" + received().string() + "'\n");
  ::chmod(slow.c_str(), 0755);
  auto updater = std::make_unique<Updater>(packaged(slow));
  const auto offer = ordered_json::parse(check(*updater).payload);
  QEventLoop loop;
  updater->download_and_install(
      offer["rid"].get<qint64>(),
      [&](std::string m) {
        if (ordered_json::parse(m)["event"] == "Finished") {
          // The installer starts right after this message; the program then closes.
          QTimer::singleShot(0, &loop, [&] {
            updater.reset();
            loop.quit();
          });
        }
      },
      [](bool, std::string) {});
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(updater, nullptr);
  // "done" is already in the file right after the updater is destroyed, which shows that
  // destroying it waited for the installer.
  EXPECT_EQ(lirn_test::read_file(received()), "done\n");
}

TEST_F(PackagedUpdate, BadSignatureRunsNothingAndKeepsNothing) {
  // The package has one extra byte, so the signature over the original content no longer matches.
  publish("0.3.8", k_new_program + "!", signer.signature_base64(k_new_program));
  const Outcome result = update(packaged(prompt_with_exit(0)));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.payload.find("the update's signature is not valid"), std::string::npos) << result.payload;
  EXPECT_NE(result.payload.find("the download was deleted and nothing was installed"), std::string::npos);
  // The prompt never ran, nothing is kept in downloads, and nothing is left beside the program.
  EXPECT_FALSE(std::filesystem::exists(asked()));
  EXPECT_EQ(downloaded(), std::vector<std::string>{});
  EXPECT_EQ(leftovers(), std::vector<std::string>{"nuvek"});
}

}  // namespace
}  // namespace lirn_gui_lib::host

int main(int argc, char** argv) {
  // The Qt event loops, sockets and timers in the tests need an application object. It is made
  // before InitGoogleTest, which removes gtest's own flags from argc and argv.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
