#include "app_page.hpp"

#include <QMessageBox>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

#include <cstdio>

#include "page_scheme.hpp"

namespace lirn_gui_lib::host {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // Nothing the page asks of the system (camera, location, notifications...) is granted.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  // A sub-frame could hold foreign content that reaches the bridge; the page needs none.
  return is_main_frame && is_app_origin(url);
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& source) {
  // Only errors, so a broken page build is visible in the terminal that started the program.
  if (level == ErrorMessageLevel) {
    std::fprintf(stderr, "page error: %s (%s:%d)\n", qUtf8Printable(message),
                 qUtf8Printable(source), line);
  }
}

void AppPage::javaScriptAlert(const QUrl&, const QString& message) { ask(BoxKind::Alert, message); }

bool AppPage::javaScriptConfirm(const QUrl&, const QString& message) {
  return ask(BoxKind::Confirmation, message);
}

bool AppPage::ask(BoxKind kind, const QString& message) {
  const bool confirmation = kind == BoxKind::Confirmation;
  QWidget* window = nullptr;
  if (QWebEngineView* view = QWebEngineView::forPage(this)) {
    window = view->window();
  }
  QMessageBox box(confirmation ? QMessageBox::Question : QMessageBox::Information,
                  window != nullptr ? window->windowTitle() : QString(), message,
                  confirmation ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, window);
  // The page's text as it is: a path or a file name that happens to look like markup stays text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(confirmation ? QMessageBox::Cancel : QMessageBox::Ok);
  // Modal like the engine's own box: the page waits for the answer.
  return box.exec() == QMessageBox::Ok;
}

void LocalOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString scheme = info.requestUrl().scheme();
  const bool local = scheme == QLatin1String(k_app_scheme) || scheme == QLatin1String("data") ||
                     scheme == QLatin1String("blob");
  if (!local) {
    info.block(true);
  }
}

}  // namespace lirn_gui_lib::host
