/*
 * Builds the lookup table for the page's built files. It walks a resource folder once and keys
 * each file by its path below that folder. For each file it records the resource path and a
 * content type chosen from the extension. find then answers exact lookups against that table.
 */
#include "embedded_assets.hpp"

#include <QDirIterator>
#include <QFileInfo>

namespace lirn_gui_lib::host {

AssetTable AssetTable::from_resources(const QString& root) {
  AssetTable table;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString resource = it.next();
    // With root ":/page", the file ":/page/assets/app.js" gets the key "/assets/app.js".
    const QString key = resource.mid(root.size());  // keeps the leading "/"
    table.m_assets.insert(key, Asset{resource, content_type_for(resource)});
  }
  return table;
}

const Asset* AssetTable::find(const QString& key) const {
  const auto it = m_assets.constFind(key);
  return it == m_assets.constEnd() ? nullptr : &*it;
}

QByteArray content_type_for(const QString& file_name) {
  static const QHash<QString, QByteArray> k_types = {
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  };
  // The suffix is lowercased, so "LOGO.PNG" maps to image/png, while "x.tar.gz" looks up "gz" and
  // a name without a dot looks up "", both falling back to octet-stream.
  const QString ext = QFileInfo(file_name).suffix().toLower();
  return k_types.value(ext, "application/octet-stream");
}

}  // namespace lirn_gui_lib::host
