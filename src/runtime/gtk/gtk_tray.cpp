// Tray icons on Linux desktops, in both forms at once. The StatusNotifierItem is our own
// object on the session bus with its menu exported as `com.canonical.dbusmenu` (dbus_menu.h):
// hosts read the item's properties and the menu over D-Bus, `Activate` is the left click and
// a menu item's "clicked" event its choice; a host that calls `ContextMenu` instead gets our
// GtkMenu popped up. The XEmbed icon (GtkStatusIcon) serves the older X11 trays, where the
// button releases are read directly: left reveals, right opens the menu.
//
// "Shown" is true only while a host displays the icon: the item registered with a watcher
// that reports a host (`IsStatusNotifierHostRegistered`, asked again whenever the watcher
// says its hosts changed), or the XEmbed icon embedded in a tray. A watcher answers a
// registration before any host looks at the item, so the registration alone proves nothing.
// The XEmbed icon is offered only while no item host shows the item, so a desktop never gets
// both. Hiding the item gives its bus name up, which the watcher sees and drops; showing it
// again takes a fresh name and registers anew.
#include <gio/gio.h>
#include <unistd.h>

#include "dbus_menu.h"
#include "gtk_internal.h"

namespace hollet::runtime::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

struct GtkTray {
  TrayOptions options;
  bool visible = true;
  GtkWidget* menu = nullptr;
  GdkPixbuf* pixbuf = nullptr;

  // XEmbed
  GtkStatusIcon* status_icon = nullptr;

  // StatusNotifierItem
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::unique_ptr<DbusMenu> dbus_menu;
  guint object_id = 0;
  guint name_id = 0;
  guint watcher_watch = 0;
  guint host_signal = 0;
  unsigned name_serial = 0;
  std::string bus_name;
  bool name_owned = false;
  bool watcher_present = false;
  bool registered = false;
  bool host_present = false;
  bool host_known = false;  // the watcher has answered whether a host runs
  GCancellable* cancellable = nullptr;
  bool last_shown = false;

  ~GtkTray() {
    if (cancellable) {
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
    }
    if (name_id) g_bus_unown_name(name_id);
    if (watcher_watch) g_bus_unwatch_name(watcher_watch);
    if (host_signal && bus) g_dbus_connection_signal_unsubscribe(bus, host_signal);
    if (object_id && bus) g_dbus_connection_unregister_object(bus, object_id);
    dbus_menu.reset();
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon) g_object_unref(status_icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (menu) gtk_widget_destroy(menu);
    if (pixbuf) g_object_unref(pixbuf);
  }
};

namespace {

// Handlers hold a weak reference: the tray may be gone when a late bus reply arrives.
struct TrayRef {
  std::weak_ptr<GtkTray> tray;
};

std::shared_ptr<GtkTray> lock(gpointer data) { return static_cast<TrayRef*>(data)->tray.lock(); }
void free_ref(gpointer data) { delete static_cast<TrayRef*>(data); }

void popup_menu(GtkTray& tray, const GdkEvent* trigger) { gtk_menu_popup_at_pointer(GTK_MENU(tray.menu), trigger); }

// A host's ContextMenu call carries no X event: place the menu at the root position it names.
void popup_menu_at(GtkTray& tray, int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  GdkRectangle spot{x / scale, y / scale, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(tray.menu), root, &spot, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void report_click(GtkTray& tray, int x, int y) {
  if (!tray.options.on_icon) return;
  TrayIconEvent event;
  event.kind = TrayIconEventKind::Click;
  event.button = MouseButton::Left;
  event.state = MouseButtonState::Up;
  event.icon_id = tray.options.id;
  event.position = {x, y};
  tray.options.on_icon(event);
}

bool item_shown(const GtkTray& tray) { return tray.visible && tray.registered && tray.host_present; }

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
bool embedded(const GtkTray& tray) {
  return tray.status_icon && gtk_status_icon_get_visible(tray.status_icon) &&
         gtk_status_icon_is_embedded(tray.status_icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

bool is_shown(const GtkTray& tray) { return item_shown(tray) || (tray.visible && embedded(tray)); }

// Offers the XEmbed icon while no item host shows the item (and a watcher, if one runs, has
// said so), then tells the application when a host takes the icon or lets it go.
void update(GtkTray& tray) {
  if (tray.status_icon) {
    const bool awaiting_watcher = tray.watcher_present && !tray.host_known;
    const bool offer = tray.visible && !item_shown(tray) && !awaiting_watcher;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (bool(gtk_status_icon_get_visible(tray.status_icon)) != offer)
      gtk_status_icon_set_visible(tray.status_icon, offer);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  const bool shown = is_shown(tray);
  if (shown == tray.last_shown) return;
  tray.last_shown = shown;
  if (tray.options.on_shown) tray.options.on_shown(shown);
}

GtkWidget* build_menu(const std::shared_ptr<GtkTray>& tray) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (std::size_t i = 0; i < tray->options.menu.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(tray->options.menu[i].text.c_str());
    g_object_set_data(G_OBJECT(item), "hollet-item", GSIZE_TO_POINTER(i));
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
          auto tray = lock(data);
          if (!tray || !tray->options.on_menu) return;
          auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "hollet-item"));
          // Copy the id: the handler may end the application and free the tray.
          std::string id = tray->options.menu.at(index).id;
          auto handler = tray->options.on_menu;
          handler(id);
        }),
        new TrayRef{tray}, +[](gpointer data, GClosure*) { free_ref(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }
  return menu;
}

GdkPixbuf* pixbuf_of(const std::optional<WindowIcon>& icon) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4 || icon->width == 0) return nullptr;
  GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// ---- StatusNotifierItem ----

GVariant* icon_pixmaps(const GtkTray& tray) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  const auto& icon = tray.options.icon;
  if (icon && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
    // ARGB32 in network byte order.
    std::vector<guint8> argb(icon->rgba.size());
    for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer data) {
  auto tray = lock(data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!tray) return;
  gint32 x = 0, y = 0;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) g_variant_get(parameters, "(ii)", &x, &y);
  const std::string_view name = method;
  if (name == "Activate")
    report_click(*tray, x, y);
  else if (name == "ContextMenu")
    popup_menu_at(*tray, x, y);
}

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                        gpointer data) {
  auto tray = lock(data);
  if (!tray) return nullptr;
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : tray->options.id.c_str());
  if (name == "Title") return g_variant_new_string(tray->options.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return icon_pixmaps(*tray);
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  if (name == "ToolTip") {
    GVariant* empty = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    return g_variant_new("(s@a(iiay)ss)", "", empty, tray->options.tooltip.c_str(), "");
  }
  return nullptr;
}

// Asks the watcher whether a host runs; the answer decides whether the item is shown.
void query_host(const std::shared_ptr<GtkTray>& tray) {
  g_dbus_connection_call(
      tray->bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, tray->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto tray = lock(data);
        free_ref(data);
        bool present = false;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        if (!tray) return;
        tray->host_present = present;
        tray->host_known = true;
        update(*tray);
      },
      new TrayRef{tray});
}

void register_with_watcher(const std::shared_ptr<GtkTray>& tray) {
  if (!tray->name_owned || !tray->visible) return;
  g_dbus_connection_call(
      tray->bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", tray->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, tray->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto tray = lock(data);
        free_ref(data);
        if (reply) g_variant_unref(reply);
        if (!tray) return;
        if (reply && tray->name_owned && tray->visible) {
          tray->registered = true;
          query_host(tray);
        } else {
          tray->registered = false;
          tray->host_known = true;  // no watcher took the item: the XEmbed icon may stand in
          update(*tray);
        }
      },
      new TrayRef{tray});
}

void own_item_name(const std::shared_ptr<GtkTray>& tray) {
  tray->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++tray->name_serial);
  tray->name_id = g_bus_own_name_on_connection(
      tray->bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) {
        if (auto tray = lock(data)) {
          tray->name_owned = true;
          register_with_watcher(tray);
        }
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        if (auto tray = lock(data)) {
          tray->name_owned = false;
          tray->registered = false;
          update(*tray);
        }
      },
      new TrayRef{tray}, free_ref);
}

void release_item_name(GtkTray& tray) {
  if (tray.name_id) g_bus_unown_name(tray.name_id);
  tray.name_id = 0;
  tray.name_owned = false;
  tray.registered = false;
}

// The watcher tells of hosts coming and going by its own signals (the freedesktop item
// protocol's StatusNotifierHostRegistered, KDE's StatusNotifierHostUnregistered) or by PropertiesChanged;
// any of them is a reason to ask again.
void watch_hosts(const std::shared_ptr<GtkTray>& tray) {
  tray->host_signal = g_dbus_connection_signal_subscribe(
      tray->bus, nullptr, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* signal, GVariant*,
          gpointer data) {
        const std::string_view name = signal;
        const bool hosts_changed =
            (g_strcmp0(interface, kWatcherName) == 0 && name.starts_with("StatusNotifierHost")) ||
            (g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0 && name == "PropertiesChanged");
        auto tray = lock(data);
        if (tray && hosts_changed && tray->registered) query_host(tray);
      },
      new TrayRef{tray}, free_ref);
}

std::expected<void, std::string> start_status_notifier(const std::shared_ptr<GtkTray>& tray) {
  static const GDBusInterfaceVTable vtable{item_method, item_property, nullptr, {}};
  GError* error = nullptr;
  tray->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (!tray->node) {
    std::string text = error ? error->message : "invalid item description";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  tray->object_id = g_dbus_connection_register_object(tray->bus, kItemPath, tray->node->interfaces[0], &vtable,
                                                      new TrayRef{tray}, free_ref, &error);
  if (!tray->object_id) {
    std::string text = error ? error->message : "could not export the tray item";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  std::vector<std::string> labels;
  for (const auto& item : tray->options.menu) labels.push_back(item.text);
  std::weak_ptr<GtkTray> weak = tray;
  tray->dbus_menu = std::make_unique<DbusMenu>(std::move(labels), [weak](std::size_t index) {
    auto tray = weak.lock();
    if (!tray || !tray->options.on_menu || index >= tray->options.menu.size()) return;
    // Copies: the handler may end the application and free the tray.
    std::string id = tray->options.menu[index].id;
    auto handler = tray->options.on_menu;
    tray.reset();
    handler(id);
  });
  if (auto exported = tray->dbus_menu->export_on(tray->bus, kMenuPath); !exported) return exported;
  tray->cancellable = g_cancellable_new();
  watch_hosts(tray);
  own_item_name(tray);
  // A watcher that restarts forgets its items: register again when it comes back.
  tray->watcher_watch = g_bus_watch_name_on_connection(
      tray->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto tray = lock(data);
        if (!tray || tray->watcher_present) return;
        tray->watcher_present = true;
        tray->host_known = false;
        update(*tray);
        register_with_watcher(tray);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto tray = lock(data);
        if (!tray) return;
        tray->watcher_present = false;
        tray->registered = false;
        tray->host_present = false;
        tray->host_known = true;
        update(*tray);
      },
      new TrayRef{tray}, free_ref);
  return {};
}

bool watcher_running(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// ---- XEmbed ----

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void start_status_icon(const std::shared_ptr<GtkTray>& tray) {
  tray->status_icon = tray->pixbuf ? gtk_status_icon_new_from_pixbuf(tray->pixbuf) : gtk_status_icon_new();
  gtk_status_icon_set_tooltip_text(tray->status_icon, tray->options.tooltip.c_str());
  gtk_status_icon_set_title(tray->status_icon, tray->options.tooltip.c_str());
  if (g_get_prgname()) gtk_status_icon_set_name(tray->status_icon, g_get_prgname());
  g_signal_connect_data(
      tray->status_icon, "button-release-event",
      G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
        auto tray = lock(data);
        if (!tray || event->type != GDK_BUTTON_RELEASE) return FALSE;
        if (event->button == GDK_BUTTON_PRIMARY && !tray->options.menu_on_left_click) {
          report_click(*tray, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
          return TRUE;
        }
        if (event->button == GDK_BUTTON_SECONDARY ||
            (event->button == GDK_BUTTON_PRIMARY && tray->options.menu_on_left_click)) {
          popup_menu(*tray, reinterpret_cast<GdkEvent*>(event));
          return TRUE;
        }
        return FALSE;
      }),
      new TrayRef{tray}, +[](gpointer data, GClosure*) { free_ref(data); }, GConnectFlags{});
  g_signal_connect_data(
      tray->status_icon, "notify::embedded", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        if (auto tray = lock(data)) update(*tray);
      }),
      new TrayRef{tray}, +[](gpointer data, GClosure*) { free_ref(data); }, GConnectFlags{});
  // Visible from the start; update() takes it back while an item host may show the item.
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::expected<void, std::string> GtkBackend::create_tray(TrayOptions options) {
  if (trays_.contains(options.id))
    return std::unexpected("a tray icon with the id \"" + options.id + "\" exists already");
  auto tray = std::make_shared<GtkTray>();
  tray->options = std::move(options);
  tray->pixbuf = pixbuf_of(tray->options.icon);
  tray->menu = build_menu(tray);

  start_status_icon(tray);
  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (tray->bus) {
    tray->watcher_present = watcher_running(tray->bus);
    if (auto started = start_status_notifier(tray); !started) return started;
  }
  update(*tray);
  trays_.emplace(tray->options.id, std::move(tray));
  return {};
}

bool GtkBackend::has_tray(std::string_view id) { return trays_.find(id) != trays_.end(); }

std::expected<void, std::string> GtkBackend::set_tray_visible(std::string_view id, bool visible) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::unexpected(std::string("no tray icon with that id"));
  auto& tray = found->second;
  if (tray->visible == visible) return {};
  tray->visible = visible;
  if (tray->bus) {
    if (visible) {
      tray->host_known = !tray->watcher_present;
      own_item_name(tray);
    } else {
      release_item_name(*tray);
    }
  }
  update(*tray);
  return {};
}

bool GtkBackend::tray_shown(std::string_view id) {
  auto found = trays_.find(id);
  return found != trays_.end() && is_shown(*found->second);
}

}  // namespace hollet::runtime::gtk
