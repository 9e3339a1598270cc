// The page's own origin: a secure custom scheme whose only host is "app", answered from the
// embedded files and nothing else.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "embedded_assets.hpp"

namespace lirn_gui_lib::host {

inline constexpr char k_app_scheme[] = "nuvek";
inline constexpr char k_app_host[] = "app";

// Must run before the QApplication exists: the engine reads scheme registrations at start.
void register_app_scheme();

// "nuvek://app/" + path, e.g. app_url("index.html").
QUrl app_url(const QString& path);

// True for URLs of the page's own origin (scheme and host, any path).
bool is_app_origin(const QUrl& url);

class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  PageSchemeHandler(const AssetTable& assets, QObject* parent);

  // Answers GET requests of the app origin whose path is one of the embedded files ("/" means
  // "/index.html"); everything else fails as not found.
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetTable& m_assets;
};

}  // namespace lirn_gui_lib::host
