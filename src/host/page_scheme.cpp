#include "page_scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace lirn_gui_lib::host {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(k_app_scheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure gives the page a proper origin (modules, local storage); CORS-enabled lets module
  // scripts with the crossorigin attribute load from it.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl app_url(const QString& path) {
  QUrl url;
  url.setScheme(QString::fromLatin1(k_app_scheme));
  url.setHost(QString::fromLatin1(k_app_host));
  url.setPath(QLatin1Char('/') + path);
  return url;
}

bool is_app_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(k_app_scheme) && url.host() == QLatin1String(k_app_host) &&
         url.port() == -1 && url.userInfo().isEmpty();
}

PageSchemeHandler::PageSchemeHandler(const AssetTable& assets, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_assets(assets) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  const QUrl initiator = job->initiator();
  // Only the page itself (or the window's own navigation, which has no initiator) may read the
  // files; another origin cannot probe them.
  const bool initiator_ok = initiator.isEmpty() || is_app_origin(initiator);
  if (job->requestMethod() != "GET" || !is_app_origin(url) || !initiator_ok) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString key = url.path(QUrl::FullyDecoded);
  if (key.isEmpty() || key == QLatin1String("/")) {
    key = QStringLiteral("/index.html");
  }
  const Asset* asset = m_assets.find(key);
  if (asset == nullptr) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QFile file(asset->resource);
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  auto* body = new QBuffer(job);  // owned by the job, freed with it
  body->setData(file.readAll());
  job->reply(asset->mime, body);
}

}  // namespace lirn_gui_lib::host
