// The web page of the main window, locked to the app's own origin: no navigation elsewhere, no
// sub-frame navigation, no new windows, no request that leaves the app scheme.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

namespace lirn_gui_lib::host {

class AppPage final : public QWebEnginePage {
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // Every window.open and target=_blank ends here and opens nothing.
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;
  // The page's alert() and confirm() as the program's own message boxes, over the window and
  // titled like it, instead of the engine's boxes that carry the page's address.
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;

 private:
  enum class BoxKind { Alert, Confirmation };
  bool ask(BoxKind kind, const QString& message);
};

// Installed on the profile: refuses every request whose scheme is not the app's (data: and blob:
// URLs made by the page itself stay allowed), so no remote content is ever loaded.
class LocalOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace lirn_gui_lib::host
