// The page's built files, compiled into the program as Qt resources under ":/page", indexed once
// by their path below the build folder ("/index.html", "/assets/index-….js").
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace lirn_gui_lib::host {

struct Asset {
  QString resource;  // ":/page/…", readable with QFile
  QByteArray mime;
};

class AssetTable {
 public:
  // Indexes every file below `root` (a resource folder). Only what is found here is ever served.
  static AssetTable from_resources(const QString& root);

  // Exact, case-sensitive match of the whole key; nullptr when it is not one of the files.
  const Asset* find(const QString& key) const;
  qsizetype size() const { return m_assets.size(); }

 private:
  QHash<QString, Asset> m_assets;
};

// Content type by file extension; files of other kinds are served as application/octet-stream.
QByteArray content_type_for(const QString& file_name);

}  // namespace lirn_gui_lib::host
