// A fixed menu exported as `com.canonical.dbusmenu`, the interface through which
// StatusNotifierItem hosts (GNOME's AppIndicator extension, KDE, XFCE, waybar) read a tray
// item's menu and report the player's choice. The menu never changes: one layout revision,
// item n (1-based) is entry n-1 of the list, the root is 0.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hollet::runtime::gtk {

class DbusMenu {
 public:
  // `on_clicked` gets the index of the chosen entry; it runs after the call is answered.
  DbusMenu(std::vector<std::string> labels, std::function<void(std::size_t index)> on_clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  std::expected<void, std::string> export_on(GDBusConnection* bus, const char* path);

  // Entry points of the object's vtable.
  void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* property(std::string_view name) const;

 private:
  GVariant* layout(int id, int depth, GVariant* names) const;
  GVariant* properties(int id, GVariant* names) const;
  bool known(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= labels_.size(); }

  std::vector<std::string> labels_;
  std::function<void(std::size_t)> on_clicked_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_id_ = 0;
};

}  // namespace hollet::runtime::gtk
