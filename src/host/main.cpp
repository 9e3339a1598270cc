// Start-up: the app scheme before the application, the context on its own large stack, then the
// profile, page, bridge and window wired together. Each piece lives in its own file.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app_context.hpp"
#include "app_page.hpp"
#include "bridge.hpp"
#include "framework_commands.hpp"
#include "lib/allocator.hpp"
#include "lib/dispatcher.hpp"
#include "main_window.hpp"
#include "package_install.hpp"
#include "page_scheme.hpp"
#include "settings_geometry.hpp"
#include "start_folder.hpp"
#include "updater.hpp"

using namespace lirn_gui_lib;

int main(int argc, char* argv[]) {
  lib::tune_allocator();
  host::register_app_scheme();
  const host::AppContext context = host::build_app_context_on_large_stack();
  const host::AppConfig& config = *context.config;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(config.identity.product_name.data()));
  QApplication::setApplicationVersion(QString::fromUtf8(config.identity.version.data()));
  QApplication::setOrganizationDomain(QStringLiteral("lirn.gui"));
  // The desktop entry's id: docks and window switchers find the entry, and its icon, by it.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(config.identity.identifier.data()));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(context.window_icon)));
  const QString program_path = QCoreApplication::applicationFilePath();

  QWebEngineProfile profile(QString::fromUtf8(config.identity.identifier.data()));
  host::PageSchemeHandler scheme_handler(context.assets, &app);
  profile.installUrlSchemeHandler(host::k_app_scheme, &scheme_handler);
  host::LocalOnlyInterceptor interceptor(&app);
  profile.setUrlRequestInterceptor(&interceptor);

  host::SettingsGeometryStore geometry;
  host::MainWindow window(config.window, geometry);
  host::AppPage page(&profile, &window);
  window.setPage(&page);

  host::UpdaterSettings update_settings{
      QUrl(QString::fromUtf8(config.updater.endpoints[0].data())),
      std::string(config.updater.pubkey), std::string(config.identity.version),
      std::string(config.updater.platform), program_path.toStdString(), {}, std::nullopt};
  if (host::install_kind(program_path.toStdString()) == host::InstallKind::SystemPackage) {
    update_settings.platform = std::string(config.updater.package_platform);
    update_settings.package = host::PackageUpdate{
        QStandardPaths::findExecutable(QStringLiteral("pkexec")).toStdString(),
        "/usr/bin/apt-get",
        {{"gnome-software", "--local-filename"}, {"plasma-discover"}},
        std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                  .toStdString()) / "nuvek" / "updates",
        "amd64"};
  }
  host::Updater updater(std::move(update_settings));
  host::FrameworkCommands framework(window, updater, std::string(config.identity.version),
                                    program_path);
  lib::Dispatcher dispatcher;  // destroyed first: waits for running commands while all else lives
  host::Bridge bridge(dispatcher, framework, page);
  QWebChannel channel;
  channel.registerObject(QStringLiteral("bridge"), &bridge);
  page.setWebChannel(&channel);
  // A page loaded afresh holds no work yet: a guard left by the one before must not keep the
  // window from closing.
  QObject::connect(&page, &QWebEnginePage::loadStarted, &window, [&window] { window.set_close_guard({}); });

  std::vector<std::string> arguments;
  for (const QString& a : QCoreApplication::arguments()) {
    arguments.push_back(a.toStdString());
  }
  QWebEngineScript start_folder;
  start_folder.setName(QStringLiteral("start-folder"));
  start_folder.setInjectionPoint(QWebEngineScript::DocumentCreation);
  start_folder.setWorldId(QWebEngineScript::MainWorld);
  start_folder.setSourceCode(QString::fromStdString(host::start_folder_script(
      host::start_folder_from_arguments(arguments, QDir::currentPath().toStdString()))));
  page.scripts().insert(start_folder);

  window.restore_geometry();
  window.show();
  window.load(host::app_url(QString::fromUtf8(config.window.url.data())));
  return QApplication::exec();
}
